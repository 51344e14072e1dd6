#pragma once
// Off-screen cells and headers kept for reuse, per reuse identifier.
#include <QHash>
#include <QList>
#include <QString>

namespace ui::detail {

template <class V> class ReusePool {
public:
    // Per identifier; a data source that never dequeues would otherwise leave one
    // more behind on every reload.
    static constexpr int kMax = 32;

    // Keeps `v` for `id`, or lets it go when that pool is full.
    void put(const QString& id, V* v)
    {
        auto& list = pools_[id];
        if (list.size() >= kMax)
            v->deleteLater();
        else
            list.append(v);
    }
    // The last one kept for `id`, or null.
    V* take(const QString& id)
    {
        auto it = pools_.find(id);
        return it == pools_.end() || it->isEmpty() ? nullptr : it->takeLast();
    }
    int count() const
    {
        int n = 0;
        for (const auto& list : pools_)
            n += int(list.size());
        return n;
    }

private:
    QHash<QString, QList<V*>> pools_;
};

}  // namespace ui::detail
