#pragma once

namespace korvane::server {

class Auth;
class Storage;

// The three demo accounts of school 1, made once. Their password is KORVANE_DEMO_PASSWORD when set,
// else generated and printed once on standard output; only the hashes are kept.
void createDemoAccounts(Storage &db, Auth &auth);

// A school of a few hundred students with a term of fees, payments, expenses and deposits;
// made once, on the first start with --demo.
void fillDemoSchool(Storage &db);

// Demo schools 2 to `count` on the same server, each with its own accounts (admin2, bursar2,
// clerk2, ...; the same password rule) and, `withData`, a small school of its own; made once.
void createDemoSchools(Storage &db, Auth &auth, int count, bool withData);

} // namespace korvane::server
