#include "devserver/store/postgres/PostgresSchema.h"

#include "devserver/store/SchemaVersion.h"

namespace tarrowby::devserver {

namespace {

// Steps from version N-1 to N, in order. Names and phone IMEIs compare ignoring ASCII letter
// case, as in the SQLite store, whatever the database's own collation.
constexpr const char* kSteps[] = {
    // 1: accounts, sessions, phones, downloads and their identities.
    R"sql(
CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version VALUES (0);
CREATE TABLE accounts (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL,
  password_hash text NOT NULL,
  ring_tones boolean NOT NULL DEFAULT false,
  wallpaper boolean NOT NULL DEFAULT false,
  phone_limit integer NOT NULL DEFAULT 3,
  failed_logins integer NOT NULL DEFAULT 0,
  locked boolean NOT NULL DEFAULT false,
  disabled boolean NOT NULL DEFAULT false
);
CREATE UNIQUE INDEX accounts_by_name ON accounts (lower(name COLLATE "C"));
CREATE TABLE sessions (
  token_hash text PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires bigint NOT NULL
);
CREATE INDEX sessions_by_account ON sessions (account_id);
CREATE INDEX sessions_by_expiry ON sessions (expires);
CREATE TABLE phones (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  imei text NOT NULL
);
CREATE UNIQUE INDEX phones_by_account ON phones (account_id, lower(imei COLLATE "C"));
CREATE TABLE downloads (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  phone_id bigint NOT NULL REFERENCES phones(id) ON DELETE CASCADE,
  filename text NOT NULL,
  filesize bigint NOT NULL,
  date_text text NOT NULL,
  recorded_at bigint NOT NULL
);
CREATE INDEX downloads_by_account ON downloads (account_id, phone_id, id);
CREATE TABLE download_identity (
  download_id bigint NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,
  position integer NOT NULL,
  name text NOT NULL,
  value text NOT NULL,
  PRIMARY KEY (download_id, position)
);
)sql",
    // 2: lock-outs end by themselves; an account locked under the lasting rule stays locked
    // until an administrator unlocks it.
    R"sql(
ALTER TABLE accounts ADD COLUMN lockouts integer NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN locked_until bigint NOT NULL DEFAULT 0;
UPDATE accounts SET locked_until = 9223372036854775807, locked = false WHERE locked;
)sql",
    // 3: wrong passwords are counted per client address (login_addresses, which also notes
    // each address's last good login), an account's wrong passwords of the day, the address
    // each session began from; and the history read from its index alone.
    R"sql(
ALTER TABLE accounts ADD COLUMN day_failures integer NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN day_started bigint NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN address text NOT NULL DEFAULT '';
CREATE TABLE login_addresses (
  account_id bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  address text NOT NULL,
  failed_logins integer NOT NULL DEFAULT 0,
  lockouts integer NOT NULL DEFAULT 0,
  locked_until bigint NOT NULL DEFAULT 0,
  last_failure bigint NOT NULL DEFAULT 0,
  last_good_login bigint NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, address)
);
CREATE INDEX downloads_history ON downloads (account_id, phone_id, id)
  INCLUDE (filename, filesize, date_text);
DROP INDEX downloads_by_account;
)sql",
    // 4: phones an operator removes stay with their downloads, so an IMEI may come back as a
    // new phone (only phones in use are unique); the last good login; the audit trail.
    R"sql(
ALTER TABLE phones ADD COLUMN removed_at bigint;
DROP INDEX phones_by_account;
CREATE UNIQUE INDEX phones_in_use ON phones (account_id, lower(imei COLLATE "C"))
  WHERE removed_at IS NULL;
CREATE INDEX phones_of_account ON phones (account_id);
ALTER TABLE accounts ADD COLUMN last_login bigint NOT NULL DEFAULT 0;
CREATE TABLE audit_events (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  at bigint NOT NULL,
  kind text NOT NULL,
  address text NOT NULL,
  detail text NOT NULL
);
CREATE INDEX audit_events_by_account ON audit_events (account_id, at, id);
CREATE INDEX audit_events_by_time ON audit_events (at);
)sql",
};
static_assert(sizeof kSteps / sizeof kSteps[0] == kPostgresSchemaVersion);

// Any constant shared by all instances: the key of the advisory lock they take turns on.
constexpr const char* kLockKey = "7305911742";

}  // namespace

int postgresSchemaVersion(PgConnection& connection) {
  PgResult table = connection.run("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!table.boolean(0, 0)) return 0;
  PgResult version = connection.run("SELECT max(version) FROM schema_version");
  return version.null(0, 0) ? 0 : static_cast<int>(version.integer(0, 0));
}

void upgradePostgresSchema(PgConnection& connection, int target) {
  for (;;) {
    PgTransaction step(connection);
    // A step may take long on a large database; it is not a request.
    connection.exec("SET LOCAL statement_timeout = 0");
    connection.run("SELECT pg_advisory_xact_lock($1::bigint)", {kLockKey});
    int version = postgresSchemaVersion(connection);
    if (version > kPostgresSchemaVersion) throw SchemaTooNew(version, kPostgresSchemaVersion);
    if (version >= target) return;
    connection.exec(kSteps[version]);
    connection.run("UPDATE schema_version SET version = $1", {version + 1});
    step.commit();
  }
}

}  // namespace tarrowby::devserver
