#pragma once

#include <QByteArray>
#include <QList>

namespace korvane::test {

// A small but whole PDF (header, objects, cross-reference table, trailer, startxref) whose
// bytes differ by `note`, so each call can be a slip of its own. `padding` bytes of comment
// make it as large as wanted.
inline QByteArray samplePdf(const QByteArray &note = "a bank slip", qsizetype padding = 0)
{
    QByteArray out = "%PDF-1.4\n% " + note + "\n";
    if (padding > 0)
        out += '%' + QByteArray(padding, 'x') + '\n';
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
    };
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype at : offsets)
        out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace korvane::test
