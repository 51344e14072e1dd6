/*
 * Makes text layouts and keeps them in one process-wide cache guarded by a mutex, keyed by the
 * text, point size, boldness, width and line limit. make() returns a cached layout on a hit; on a
 * miss it lays the text out and stores the result. serves() tells a caller whether a layout can be
 * drawn in a given box width.
 */
#include "platform/ui/TextLayout.h"

#include <QHash>
#include <QHashFunctions>

#include <mutex>
#include <utility>

namespace ui {

namespace {

// Only the font's point size and boldness go into the key.
struct Key {
    QString text;
    double size;
    bool bold;
    double maxWidth;
    int maxLines;
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.size, k.bold, k.maxWidth, k.maxLines); }

// Two generations: a hit in the older one moves up, and when the newer one is full the
// older is dropped, so what was used lately stays and the whole stays bounded.
class Cache {
public:
    TextLayoutPtr find(const Key& key)
    {
        std::lock_guard lock(mutex_);
        if (auto it = recent_.constFind(key); it != recent_.constEnd())
            return *it;
        auto it = older_.find(key);
        if (it == older_.end())
            return nullptr;
        TextLayoutPtr found = *it;
        // Erased first so the entry lives in one generation only.
        older_.erase(it);
        insertLocked(key, found);
        return found;
    }

    void insert(const Key& key, const TextLayoutPtr& layout)
    {
        std::lock_guard lock(mutex_);
        insertLocked(key, layout);
    }

private:
    void insertLocked(const Key& key, const TextLayoutPtr& layout)
    {
        // With the limit of 1024, recent_ rotates at 512 entries, so each generation holds at most
        // 512.
        if (recent_.size() >= TextLayout::kCacheLimit / 2) {
            older_ = std::exchange(recent_, {});
        }
        recent_.insert(key, layout);
    }

    std::mutex mutex_;
    QHash<Key, TextLayoutPtr> recent_;
    QHash<Key, TextLayoutPtr> older_;
};

Cache& cache()
{
    static Cache shared;
    return shared;
}

}  // namespace

TextLayout::TextLayout(const QString& text, const Font& font, double maxWidth, int maxLines)
    : text_(text),
      font_(font),
      maxWidth_(maxWidth),
      maxLines_(maxLines),
      lines_(detail::layoutText(text, font, maxWidth, maxLines))
{ }

TextLayoutPtr TextLayout::make(const QString& text, const Font& font, double maxWidth, int maxLines)
{
    const Key key{text, font.pointSize(), font.isBold(), maxWidth, maxLines};
    if (TextLayoutPtr found = cache().find(key))
        return found;
    // Two threads missing the same key may both lay it out; the later insert replaces the earlier.
    auto made = std::make_shared<const TextLayout>(text, font, maxWidth, maxLines);
    cache().insert(key, made);
    return made;
}

bool TextLayout::serves(double width) const
{
    return width == maxWidth_ || (width >= lines_.size.width && width <= maxWidth_);
}

}  // namespace ui
