// Values worked out from pixmaps, kept per pixmap for as long as the application lives.
#pragma once

#include <QCoreApplication>
#include <QPixmap>
#include <array>
#include <cstddef>

namespace dm {

// A ring of N values, each kept under the cache key of the pixmap it was made from; the oldest makes
// room for a new one. Tag tells apart rings of the same value type. The values are let go of with
// the application: pixmaps must not outlive it.
template <class Tag, class Value, std::size_t N>
class PixmapKeyed {
  public:
    // The value kept for the pixmap, made by make(pixmap) when there is none.
    template <class Make>
    static const Value& Of(const QPixmap& pixmap, Make make) {
        Ring& r = ring();
        for (const Entry& e : r.entries)
            if (e.made && e.key == pixmap.cacheKey()) return e.value;
        Entry& e = r.entries[r.next];
        e.made = false;
        e.value = make(pixmap);
        e.key = pixmap.cacheKey();
        e.made = true;
        r.next = (r.next + 1) % N;
        return e.value;
    }

  private:
    struct Entry {
        bool made = false;
        qint64 key = 0;
        Value value;
    };
    struct Ring {
        std::array<Entry, N> entries;
        std::size_t next = 0;
    };
    static Ring& ring() {
        static Ring* kept = nullptr;
        if (!kept) {
            kept = new Ring;
            qAddPostRoutine([] {
                delete kept;
                kept = nullptr;
            });
        }
        return *kept;
    }
};

}  // namespace dm
