/*
 * Runs tasks one at a time, in the order queued, on a worker thread of its own. SerialQueue is a
 * handle to a shared Impl, and the worker holds its own shared_ptr to Impl, so Impl lives until
 * the worker returns. stop() sets the stopping flag and wakes the worker, which finishes the tasks
 * already queued and then exits. The destructor waits for that, unless it runs on the worker
 * itself.
 */
#include "platform/foundation/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pf {

class SerialQueue::Impl : public Executor, public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(std::string label) : label_(std::move(label)) { }

    void start()
    {
        // shared_from_this needs Impl to be owned by a shared_ptr already, which is why the
        // constructor below calls start() only after make_shared.
        auto self = shared_from_this();
        thread_ = std::thread([self] { self->run(); });
        threadId_ = thread_.get_id();
    }

    void async(Task task) override
    {
        if (!task)
            return;
        // Notify under the lock: the task may destroy this queue as soon as it runs.
        std::lock_guard<std::mutex> lock(mutex_);
        // Once stopping, new tasks are dropped silently.
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
        cv_.notify_one();
    }

    void sync(Task task) override
    {
        if (!task)
            return;
        // On the worker itself, queueing and waiting would block forever, since the worker would
        // be waiting on its own task.
        if (isCurrent()) {
            task();
            return;
        }
        // The queued task refers to these locals by reference; that stays valid only because this
        // call blocks below until the task has finished.
        std::mutex m;
        std::condition_variable done;
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // After stop(), sync returns without running the task, and the caller is not told.
            if (stopping_)
                return;
            tasks_.push_back([&] {
                task();
                std::lock_guard<std::mutex> l(m);
                finished = true;
                done.notify_all();
            });
            cv_.notify_one();
        }
        std::unique_lock<std::mutex> l(m);
        done.wait(l, [&] { return finished; });
    }

    bool isCurrent() const override { return std::this_thread::get_id() == threadId_; }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        // A std::thread cannot join itself.
        if (isCurrent())
            thread_.detach();  // destroyed from its own task: the worker ends by itself
        else if (thread_.joinable())
            thread_.join();
    }

    const std::string label_;

private:
    void run()
    {
        for (;;) {
            Task t;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // After stopping, the worker keeps taking tasks until the queue is empty, so tasks
                // queued before stop() still run.
                cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;  // stopping and drained
                t = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs without the lock, so it may queue more tasks on this queue.
            t();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>(std::move(label))) { impl_->start(); }

SerialQueue::~SerialQueue() { impl_->stop(); }

void SerialQueue::async(Task task) { impl_->async(std::move(task)); }
void SerialQueue::sync(Task task) { impl_->sync(std::move(task)); }
bool SerialQueue::isCurrent() const { return impl_->isCurrent(); }
const std::string& SerialQueue::label() const { return impl_->label_; }
// The executor shares Impl and may outlive this handle; after destruction its async() calls are
// dropped.
ExecutorPtr SerialQueue::executor() const { return impl_; }

}  // namespace pf
