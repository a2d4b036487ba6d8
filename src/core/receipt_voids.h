#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

namespace korvane {

// What the signed-in user may do about a receipt's void.
enum class VoidAction {
    None,        // nothing: already void, waiting for a decision, not on the server yet
    Void,        // a manager voids it with a reason
    RequestVoid, // a clerk asks for the void of a receipt they took today
};

// `manager` is a bursar or an administrator; `username` the signed-in user; `today` the
// school's day. A receipt is on the server when its id is the server's (a number).
VoidAction voidActionFor(const QJsonObject &receipt, bool manager, const QString &username,
                         const QDate &today);

// True for a receipt or an invoice that no longer counts (void or cancelled, either spelling).
bool isVoided(const QJsonObject &record);

// "Voided by Demo Bursar on 03 Jan 2027: Wrong student" from `voided_by_name`, `voided_at`
// (else `voided_on`) and `void_reason`, each part left out when unknown; empty when the record
// is not voided.
QString voidedLine(const QJsonObject &record);

// The receipt's latest void request as a line: "Void requested by Clerk: Typed 15 for 5
// (pending)", with the refusal's note when refused; empty when none was made.
QString voidRequestLine(const QJsonObject &receipt);
// The state of the latest request ("pending", "approved", "refused"), or empty.
QString voidRequestState(const QJsonObject &receipt);

} // namespace korvane
