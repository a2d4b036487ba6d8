#pragma once

#include <QString>

#include <functional>

namespace korvane {

// Makes local keys of the form prefix + milliseconds since the epoch. Two keys asked for in the
// same millisecond would collide and one record would overwrite the other, so the number never
// repeats within a generator and skips any key the caller says is taken.
class LocalIdGenerator {
public:
    using Taken = std::function<bool(const QString &key)>;
    QString next(const QString &prefix, qint64 nowMs, const Taken &taken = {});

private:
    qint64 m_last = 0;
};

// The client reference of a record made on this machine: a random UUID, made once when the
// record is first kept and sent with every later attempt. Unlike a time stamp it cannot be
// repeated by a second counter in the same millisecond or by a clock that stepped back, so the
// server never mistakes another payment for a retry.
QString newClientReference();

// One reference per distinct request: the same request sent again (a retry after no answer)
// carries the same reference, so the server answers it instead of doing it twice; a changed
// request is another request and gets a reference of its own.
class RequestReference {
public:
    QString referenceFor(const QByteArray &request);
    void clear();

private:
    QString m_reference;
    QByteArray m_request;
};

} // namespace korvane
