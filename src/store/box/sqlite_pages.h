#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace korvane {

// The rows an SQLite file still holds in its b-tree pages, read from the bytes themselves: what a
// damaged file gives when SQLite cannot walk its trees (an interior page overwritten, the file
// cut short). Pages on the free list are skipped, so deleted rows do not come back. `wal`, when
// not empty, is the file's log: the last copy of a page there stands for the page.
//
// `tableLeaves` picks the leaves of rowid tables (whose rowid replaces a NULL first column, the
// INTEGER PRIMARY KEY) or else the pages of WITHOUT ROWID tables and indexes, leaves and
// interior pages alike (both hold rows there); only rows of exactly `columns` values are kept.
// Cells that do not decode are skipped.
QList<QVariantList> leafRows(const QByteArray &file, const QByteArray &wal, bool tableLeaves,
                             int columns);

// The b-tree page type (SQLite's own byte: 2, 5, 10 or 13) of page `n`, or 0 when the page is
// missing or not a b-tree page.
int pageType(const QByteArray &file, const QByteArray &wal, quint32 n);

} // namespace korvane
