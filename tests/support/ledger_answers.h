/*
 * Holds sample ledger answers as JSON text, with one function that parses them into the
 * QJsonObject a test works on. Money is written as strings with two decimals, while ids and counts
 * are JSON numbers or null, so code under test meets both forms. The totals in a sample agree with
 * its own rows, so changing an amount means changing the sums and running balances that follow
 * from it. The raw strings are closed by the word json after the bracket, because a text such as
 * "Accounts receivable (fees)" contains a bracket and a quote that would end a plain raw string.
 */
#pragma once

// The general ledger's statement answers, shaped exactly as the server gives them: one small
// school, a quarter, with a bank, a student in credit, other income, bank charges, a deposit
// and a fee code with an underscore.

#include <QJsonDocument>
#include <QJsonObject>

namespace korvane::test {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error, so a slip in a sample shows up as missing keys in the test that uses it.
inline QJsonObject ledgerAnswer(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The rows that gather many students have a null id and a students count. Debits 1520.00 +
// 20000.00 + 59371.87 and credits 999.99 + 79891.88 both come to 80891.87, hence the difference of
// 0.00 and balanced being true.
inline const char *const kLedgerTrialBalance = R"json({
  "as_at": "2026-02-28", "basis": "accrual",
  "accounts": [
    {"id": 1, "code": "1000", "name": "Cash on hand", "kind": "cash", "type": "asset",
     "debit": "1520.00", "credit": "0.00"},
    {"id": 7, "code": "1100-3", "name": "CBZ Bank", "kind": "bank", "type": "asset",
     "debit": "20000.00", "credit": "0.00"},
    {"id": null, "code": "1200", "name": "Accounts receivable (fees)", "kind": "receivable",
     "type": "asset", "debit": "59371.87", "credit": "0.00", "students": 234},
    {"id": null, "code": "2100", "name": "Fees received in advance", "kind": "advance",
     "type": "liability", "debit": "0.00", "credit": "999.99", "students": 36},
    {"id": 40, "code": "4000-2", "name": "Fee income: Tuition", "kind": "fee_income",
     "type": "income", "debit": "0.00", "credit": "79891.88"}
  ],
  "total_debits": "80891.87", "total_credits": "80891.87",
  "difference": "0.00", "balanced": true})json";

// Assets of 80891.87 equal liabilities of 1500.00 plus equity of 79391.87. The bank carries two
// ids: id 7 is its ledger account, and bank_id 3 is the value kLedgerAccounts gives as that
// account's ref_id.
inline const char *const kLedgerFinancialPosition = R"json({
  "as_at": "2026-02-28", "basis": "accrual",
  "current_assets": {
    "cash_on_hand": "1520.00",
    "banks": [{"id": 7, "bank_id": 3, "name": "CBZ Bank", "amount": "20000.00"}],
    "bank_total": "20000.00",
    "receivables": "59371.87", "receivables_students": 234,
    "total": "80891.87"},
  "current_liabilities": {"fees_received_in_advance": "1500.00", "advance_students": 36,
                          "total": "1500.00"},
  "equity": {"accumulated_surplus": "79391.87", "total": "79391.87"},
  "total_liabilities_and_equity": "80891.87",
  "balanced": true})json";

// Two rows are edge cases for a reader: SPECIAL_LEVY has an empty name, leaving only its code to
// show, and bank charges have a null category_id. The sums run 50120.00 + 300.00 = 50420.00 of
// income, less 20012.50 of expenses, a surplus of 30407.50; added to the opening 1000.00 it gives
// the closing 31407.50.
inline const char *const kLedgerIncomeStatement = R"json({
  "start": "2026-01-01", "end": "2026-03-31", "basis": "accrual",
  "fee_income": [{"fee_type_id": 2, "code": "TUITION", "name": "Tuition", "amount": "50000.00"},
                 {"fee_type_id": 3, "code": "SPECIAL_LEVY", "name": "", "amount": "120.00"}],
  "fee_income_total": "50120.00",
  "other_income": "300.00",
  "total_income": "50420.00",
  "expenses": [{"category_id": 1, "name": "Salaries", "amount": "20000.00"},
               {"category_id": null, "name": "Bank charges", "amount": "12.50"}],
  "expenses_total": "20012.50",
  "surplus": "30407.50",
  "equity_opening": "1000.00", "equity_closing": "31407.50"})json";

// A quarter in which more went out than came in.
inline const char *const kLedgerCashFlow = R"json({
  "start": "2026-01-01", "end": "2026-03-31", "basis": "accrual",
  "opening": {"cash": "20000.00", "bank": "5000.00", "total": "25000.00"},
  "receipts_by_fee_code": [{"code": "TUITION", "amount": "1500.00"},
                           {"code": "SPECIAL_LEVY", "amount": "240.90"}],
  "receipts_total": "1740.90",
  "other_income": "300.00",
  "expenses": [{"category_id": 1, "name": "Salaries", "amount": "20287.50"}],
  "bank_charges": "12.50",
  "expenses_total": "20300.00",
  "deposits": "15000.00",
  "net_change": "-18259.10",
  "closing": {"cash": "1740.90", "bank": "5000.00", "total": "6740.90"},
  "cash_movement": "-18259.10", "bank_movement": "0.00"})json";

// The status counts 10 + 3 + 40 + 2 + 1 make the invoices_total of 56, so void invoices are
// counted in it. The aging bands add up to 175.00, with two of them at zero.
inline const char *const kLedgerNotes = R"json({
  "start": "2026-01-01", "end": "2026-02-28", "as_at": "2026-02-28", "basis": "accrual",
  "basis_note": "Prepared on the accrual basis: fees are income when invoiced; money received before it is invoiced is a liability (fees received in advance).",
  "receipts_by_method": [{"method": "cash", "label": "Cash", "count": 3, "amount": "150.00"},
                         {"method": "bank_transfer", "label": "Bank Transfer (CBZ Bank)", "count": 1, "amount": "20.00"}],
  "expenses_by_category": [{"category_id": 1, "name": "Salaries", "count": 2, "amount": "20000.00"}],
  "aging": {"not_yet_due": "100.00", "days_1_30": "50.00", "days_31_60": "0.00",
            "days_61_90": "0.00", "over_90": "25.00", "total": "175.00"},
  "invoices_by_status": {"PENDING": 10, "PARTIAL": 3, "PAID": 40, "OVERDUE": 2, "VOID": 1},
  "invoices_total": 56})json";

} // namespace korvane::test

namespace korvane::test {

// What ref_id points to depends on the kind: null for cash, the bank for a bank account, the
// student for a receivable. Student 41 here is the one in kStatementOfAccount.
inline const char *const kLedgerAccounts = R"json({"as_at": "2024-05-01", "accounts": [
  {"id": 1, "code": "1000", "name": "Cash on hand", "kind": "cash", "type": "asset",
   "ref_id": null, "balance": "1520.00"},
  {"id": 7, "code": "1100-3", "name": "CBZ Bank", "kind": "bank", "type": "asset",
   "ref_id": 3, "balance": "20000.00"},
  {"id": 9, "code": "1200-41", "name": "Receivable: Moyo Tendai (ADM-041)", "kind": "receivable",
   "type": "asset", "ref_id": 41, "balance": "150.00"}]})json";

// For this cash account a debit raises the balance and a credit lowers it: 100.00 + 50.00 =
// 150.00, then - 150.00 = 0.00, then + 20.00 = 20.00. The last entry is the reversal of an
// expense, so it stands on the debit side and puts the money back.
inline const char *const kLedgerCashRegister = R"json({
  "account": {"id": 1, "code": "1000", "name": "Cash on hand", "kind": "cash", "type": "asset",
              "ref_id": null},
  "start": "2026-01-01", "end": "2026-01-31",
  "opening_balance": "100.00",
  "entries": [
    {"entry_id": 55, "date": "2026-01-05", "record_type": "receipt", "record_id": 12,
     "record_number": "RCT-000012", "description": "Receipt RCT-000012 Moyo Tendai",
     "reversal": false, "fund": "SFF", "debit": "50.00", "credit": "0.00", "balance": "150.00"},
    {"entry_id": 60, "date": "2026-01-09", "record_type": "deposit", "record_id": 2,
     "record_number": "DEP-2", "description": "Deposit to CBZ Bank",
     "reversal": false, "fund": "", "debit": "0.00", "credit": "150.00", "balance": "0.00"},
    {"entry_id": 61, "date": "2026-01-12", "record_type": "expense", "record_id": 5,
     "record_number": "EXP-5", "description": "Chalk (deleted)",
     "reversal": true, "fund": "GPF", "debit": "20.00", "credit": "0.00", "balance": "20.00"}],
  "closing_balance": "20.00"})json";

// Both the invoice and its payment are voided, each by a line on the opposite side, so the balance
// goes 20.00, 320.00, 220.00, -80.00 and back to 20.00. The -80.00 covers a balance in the
// student's favour, which is written with a minus sign.
inline const char *const kStatementOfAccount = R"json({
  "student": {"id": 41, "full_name": "Tendai Moyo", "admission_number": "ADM-041", "grade": "3"},
  "start": "2026-01-01", "end": "2026-03-31",
  "opening_balance": "20.00",
  "lines": [
    {"date": "2026-01-10", "type": "invoice", "number": "INV-000101", "description": "Term 1 fees",
     "debit": "300.00", "credit": "0.00", "balance": "320.00"},
    {"date": "2026-01-15", "type": "payment", "number": "RCT-000012", "description": "Payment (cash)",
     "debit": "0.00", "credit": "100.00", "balance": "220.00"},
    {"date": "2026-02-01", "type": "invoice_void", "number": "INV-000101", "description": "Void of INV-000101: wrong grade",
     "debit": "0.00", "credit": "300.00", "balance": "-80.00"},
    {"date": "2026-02-02", "type": "payment_void", "number": "RCT-000012", "description": "Void of RCT-000012",
     "debit": "100.00", "credit": "0.00", "balance": "20.00"}],
  "closing_balance": "20.00"})json";

} // namespace korvane::test
