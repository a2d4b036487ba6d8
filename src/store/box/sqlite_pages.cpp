/*
 * Recovers rows by reading the bytes of SQLite pages directly, without going through SQLite. The
 * row walk visits the pages by number, takes each page from the log if a copy is there and
 * otherwise from the file, and skips those on the free list. Each cell then passes through a size
 * varint, the gathering of its payload across overflow pages and the decoding of the record. A
 * cell that fails at one of these steps is dropped and the walk goes on with the next.
 */
#include "store/box/sqlite_pages.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <optional>

namespace korvane {

namespace {

// Out of range reads give 0, which the page chains below take as their end, so a short page stops
// a walk.
quint32 be32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16((p[0] << 8) | p[1]);
}

// SQLite's varint: seven bits a byte, big-endian, the ninth byte whole.
std::optional<qint64> varint(const QByteArray &b, qsizetype &at, qsizetype end)
{
    // `at` moves past the bytes read, so successive calls walk along a buffer. The bytes 0x82 0x2C
    // give (2 << 7) | 44 = 300.
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end || at >= b.size())
            return std::nullopt;
        const uchar c = uchar(b[at++]);
        if (i == 8)
            return qint64((v << 8) | c);
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return qint64(v);
    }
    return std::nullopt;
}

// A record is a header of type codes followed by the values in the same order. The header size
// counts its own bytes, so the values begin exactly at that offset. One value that does not fit
// rejects the whole record.
std::optional<QVariantList> decodeRecord(const QByteArray &rec)
{
    qsizetype at = 0;
    const auto headerSize = varint(rec, at, rec.size());
    if (!headerSize || *headerSize < 1 || *headerSize > rec.size())
        return std::nullopt;
    QList<qint64> types;
    while (at < *headerSize) {
        // Bounded by the header, so a broken type code cannot run on into the values. Codes 10 and
        // 11 are reserved by SQLite and do not occur in a sound record.
        const auto t = varint(rec, at, *headerSize);
        if (!t || *t == 10 || *t == 11 || *t < 0)
            return std::nullopt;
        types << *t;
    }
    qsizetype body = *headerSize;
    QVariantList out;
    for (qint64 t : types) {
        auto need = [&](qsizetype n) { return body + n <= rec.size(); };
        if (t == 0) {
            out << QVariant();
        } else if (t >= 1 && t <= 6) {
            // Indexed by type code: code 5 takes six bytes and code 6 takes eight, so the width is
            // not simply the code.
            static const int widths[] = {0, 1, 2, 3, 4, 6, 8};
            const int w = widths[t];
            if (!need(w))
                return std::nullopt;
            // Only the first byte is read as signed, which carries the sign into the wider value:
            // 0xFF 0xFE gives -1, then (-1 << 8) | 254 = -2.
            qint64 v = qint8(rec[body]);
            for (int i = 1; i < w; ++i)
                v = (v << 8) | uchar(rec[body + i]);
            out << QVariant(v);
            body += w;
        } else if (t == 7) {
            if (!need(8))
                return std::nullopt;
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | uchar(rec[body + i]);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out << QVariant(d);
            body += 8;
        } else if (t == 8 || t == 9) {
            // The constants 0 and 1 are held in the type code itself and take no bytes from the
            // body.
            out << QVariant(qint64(t - 8));
        } else {
            // Odd codes are text and even ones blobs, with the length inside the code: 19 is text
            // of (19 - 13) / 2 = 3 bytes, 18 a blob of (18 - 12) / 2 = 3.
            const qsizetype n = (t - (t % 2 ? 13 : 12)) / 2;
            if (!need(n))
                return std::nullopt;
            const QByteArray bytes = rec.mid(body, n);
            out << (t % 2 ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes));
            body += n;
        }
    }
    return out;
}

// Presents the file and its log as one set of numbered pages. It keeps only a reference to the
// file's bytes, so these must outlive it; the logged pages are its own copies.
class PageFile {
public:
    PageFile(const QByteArray &file, const QByteArray &wal) : m_file(file)
    {
        quint32 size = be16(file, 16);
        // 65536 does not fit the two-byte field, so the format writes it as 1.
        if (size == 1)
            size = 65536;
        // A size that is not a power of two from 512 up means a damaged header; 4096 is then
        // assumed so that the pages can still be cut.
        m_pageSize = size >= 512 && (size & (size - 1)) == 0 ? size : 4096;
        const int reserved = file.size() > 20 ? uchar(file[20]) : 0;
        m_usable = m_pageSize - reserved;
        // The log: a 32-byte header, then frames of a 24-byte header and a page.
        if (wal.size() >= 32 && be32(wal, 8) == m_pageSize) {
            // Frames are taken in log order and a later insert replaces an earlier one, so the
            // newest copy of a page wins. A frame cut off at the end is left out.
            for (qsizetype at = 32; at + 24 + m_pageSize <= wal.size(); at += 24 + m_pageSize) {
                const quint32 page = be32(wal, at);
                if (page > 0)
                    m_logged.insert(page, wal.mid(at + 24, m_pageSize));
            }
        }
    }

    qint64 pageCount() const
    {
        // A partial page at the end of the file is not counted, while the log can hold pages
        // beyond the file's end.
        qint64 n = m_file.size() / m_pageSize;
        for (auto it = m_logged.cbegin(); it != m_logged.cend(); ++it)
            n = std::max<qint64>(n, it.key());
        return n;
    }

    QByteArray page(quint32 n) const
    {
        if (auto it = m_logged.constFind(n); it != m_logged.cend())
            return *it;
        if (n == 0)
            return {};
        return m_file.mid(qsizetype(n - 1) * m_pageSize, m_pageSize);
    }

    int usable() const { return int(m_usable); }

    // The pages the free list names: trunk pages and their leaves.
    QSet<quint32> freePages() const
    {
        QSet<quint32> out;
        const QByteArray first = page(1);
        quint32 trunk = be32(first, 32);
        // Stopping at a trunk already seen keeps a damaged chain that loops from running forever.
        while (trunk != 0 && !out.contains(trunk) && trunk <= pageCount()) {
            out.insert(trunk);
            const QByteArray t = page(trunk);
            const quint32 leaves = be32(t, 4);
            // The leaf count comes from the page and may be nonsense, so the page's size bounds
            // the loop as well.
            for (quint32 i = 0; i < leaves && 8 + 4 * qsizetype(i) + 4 <= t.size(); ++i)
                out.insert(be32(t, 8 + 4 * i));
            trunk = be32(t, 0);
        }
        return out;
    }

    // A cell's payload, following its overflow pages.
    std::optional<QByteArray> payload(const QByteArray &pg, qsizetype at, qint64 size,
                                      bool table) const
    {
        // SQLite's rule for how much of a payload stays in the cell. With 4096 usable bytes in a
        // table leaf, x is 4061 and m is 489; a payload of 5000 keeps 489 + 4511 % 4092 = 908
        // bytes here and puts the other 4092 on one overflow page.
        const qint64 u = m_usable;
        const qint64 x = table ? u - 35 : ((u - 12) * 64 / 255) - 23;
        const qint64 m = ((u - 12) * 32 / 255) - 23;
        qint64 local = size;
        if (size > x) {
            local = m + ((size - m) % (u - 4));
            if (local > x)
                local = m;
        }
        if (at + local > pg.size())
            return std::nullopt;
        QByteArray out = pg.mid(at, local);
        if (local == size)
            return out;
        // The number of the first overflow page directly follows the local part; each overflow
        // page starts with the number of the next.
        quint32 next = be32(pg, at + local);
        QSet<quint32> seen;
        while (out.size() < size) {
            // A chain that ends early, loops or leaves the file yields nothing, so a truncated
            // value is never passed off as whole.
            if (next == 0 || seen.contains(next) || next > pageCount())
                return std::nullopt;
            seen.insert(next);
            const QByteArray o = page(next);
            out += o.mid(4, std::min<qint64>(u - 4, size - out.size()));
            next = be32(o, 0);
        }
        return out;
    }

private:
    const QByteArray &m_file;
    quint32 m_pageSize = 4096;
    quint32 m_usable = 4096;
    QHash<quint32, QByteArray> m_logged;
};

} // namespace

// Goes through the pages by number instead of down from a root, so rows are found even when the
// pages above them are lost. They come out in page order, not key order.
QList<QVariantList> leafRows(const QByteArray &file, const QByteArray &wal, bool tableLeaves,
                             int columns)
{
    QList<QVariantList> out;
    if (file.size() < 100 && wal.isEmpty())
        return out;
    const PageFile pages(file, wal);
    const QSet<quint32> free = pages.freePages();
    const uchar leafType = tableLeaves ? 0x0D : 0x0A;
    for (quint32 n = 1; n <= pages.pageCount(); ++n) {
        if (free.contains(n))
            continue;
        const QByteArray pg = pages.page(n);
        // Page 1 starts with the 100-byte file header, and its b-tree header comes after that.
        const qsizetype header = n == 1 ? 100 : 0;
        if (pg.size() < header + 12)
            continue;
        const uchar type = uchar(pg[header]);
        // The interior pages of an index tree (and so of a WITHOUT ROWID table) hold whole
        // rows too, each after the number of its left child.
        const bool interior = !tableLeaves && type == 0x02;
        if (type != leafType && !interior)
            continue;
        const qsizetype pointers = header + (interior ? 12 : 8);
        const int cells = be16(pg, header + 3);
        for (int c = 0; c < cells; ++c) {
            qsizetype at = be16(pg, pointers + 2 * c);
            // An offset that falls inside the page header or past the usable area cannot be a
            // cell.
            if (at < pointers || at >= pages.usable())
                continue;
            if (interior)
                at += 4;
            const auto size = varint(pg, at, pg.size());
            if (!size || *size < 0 || *size > (qint64(1) << 30))
                continue;
            std::optional<qint64> rowid;
            if (tableLeaves && !(rowid = varint(pg, at, pg.size())))
                continue;
            const auto body = pages.payload(pg, at, *size, tableLeaves);
            if (!body)
                continue;
            auto row = decodeRecord(*body);
            // The column count is the only test of which table a row belongs to: rows of another
            // table of the same kind and width come back too, and the caller has to tell them
            // apart.
            if (!row || row->size() != columns)
                continue;
            if (tableLeaves && row->first().isNull())
                (*row)[0] = QVariant(*rowid);
            out << *row;
        }
    }
    return out;
}

int pageType(const QByteArray &file, const QByteArray &wal, quint32 n)
{
    // Without a full file header the log alone can still supply the page.
    if (n == 0 || (file.size() < 100 && wal.isEmpty()))
        return 0;
    // The log is indexed anew on every call, which costs time when many pages are asked for one by
    // one.
    const PageFile pages(file, wal);
    const QByteArray pg = pages.page(n);
    const qsizetype header = n == 1 ? 100 : 0;
    if (pg.size() <= header)
        return 0;
    const int type = uchar(pg[header]);
    return type == 2 || type == 5 || type == 10 || type == 13 ? type : 0;
}

} // namespace korvane
