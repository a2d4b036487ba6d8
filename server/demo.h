#pragma once

namespace korvane::server {

class Auth;
class Storage;

// The three demo accounts, made once. Their password is KORVANE_DEMO_PASSWORD when set, else
// generated and printed once on standard output; only the hashes are kept.
void createDemoAccounts(Storage &db, Auth &auth);

// A school of a few hundred students with a term of fees, payments, expenses and deposits;
// made once, on the first start with --demo.
void fillDemoSchool(Storage &db);

} // namespace korvane::server
