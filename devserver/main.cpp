// tarrowby-server: the developer web server and its account tools.
#include <signal.h>

#include <iostream>

#include "ProgramVersion.h"
#include "devserver/commands/Commands.h"

namespace {

// The help text, a raw string printed exactly as laid out, ending in a newline. It goes to
// standard output when help is asked for, and to standard error when no command is given. The
// limits and defaults it states are not checked against the code here, so a change to a command's
// options or defaults must be made in its text too.
const char* const kHelp =
    R"(usage: tarrowby-server COMMAND [ARGS] --db FILE|URI

Commands:
  serve --db FILE|URI --cert PEM --key PEM [--listen 127.0.0.1:8443 [--public]] [--path /loader]
        [--threads N] [--max-connections N] [--max-per-address N] [--logins-per-minute N]
        [--metrics-listen 127.0.0.1:9443] [--log-format text|json] [--config FILE]
        [--audit-days N] [--getds-file FILE]
      Serve the loader's requests over HTTPS (port 0 picks a free one). An address other
      than loopback ([::1], 127.x.x.x, localhost) needs --public. --db names an SQLite file
      or a PostgreSQL database (postgresql://USER@HOST/DB, or postgresql:///DB?host=/run/postgresql
      for a Unix socket), which many servers can share.
      Limits, on every address the server listens on: a request's head (request line and
      header lines) at most 16384 bytes and 100 header lines (else 431), its body at most
      65536 bytes (else 413), the whole request within 5 seconds of the connection's
      acceptance (else the connection is closed); a kept-alive connection is closed after
      5 idle seconds. Connections hold no thread: at most --max-connections are open
      (default 256; the open-file limit is raised to its maximum at start and must allow
      them), at most --max-per-address from one client address (default 64); more are
      closed at once. --threads: requests worked on at once (default: one per processor,
      at least 4); the database gets at most --threads + 2 connections, and a request that
      finds none free for 2 seconds is answered 503. Password checks run one at a time in a
      queue of their own, on at most a quarter of one processor while logins come without
      pause; a login that finds 16 waiting is answered 503, and one address
      may log in at most --logins-per-minute times a minute (default 60; past it, 429).
      GET PATH/health answers 200 while the database answers and 503 while it does not (the
      database is asked twice a second, however many ask; for load balancers);
      --metrics-listen serves Prometheus metrics over plain HTTP at /metrics on an address
      of its own. "getds" answers with the bytes of --getds-file, or a small generated
      block. One line per request goes to standard error, as text or as JSON objects, and
      refused or cut requests and connections with the client's address. --config names a
      file of "name = value" lines holding the same settings (the options win; '#' at the
      start of a line or after white space starts a comment); a database it names must
      exist. Audit events older than --audit-days (default 365) are removed at start and
      every hour. For a primary with a standby, give --db both hosts
      (postgresql:///tarrowby?host=HOST1,HOST2&target_session_attrs=read-write): the server
      writes to whichever takes writes and reconnects by itself after a promotion.
  user add NAME --password-stdin [--ringtones] [--wallpaper] [--phone-limit N] --db FILE
      Add an account; the password is the first line of standard input, kept as an
      Argon2id hash. The phone limit is 3 unless given.
  user set NAME [--password-stdin] [--ringtones|--no-ringtones] [--wallpaper|--no-wallpaper]
           [--phone-limit N] [--unlock] [--enable|--disable] --db FILE
      Change only the given fields of an account. A new password or --disable ends the
      account's sessions. --unlock ends every lock-out after wrong passwords at once and
      forgets the counts; --enable lifts a disabled state (such as after a new phone past
      the limit).
  user show NAME --db FILE
      Show an account's rights, phone limit and state, and the client addresses locked out
      (with the end of each lock) or counting wrong passwords.
      Lock-outs: five wrong passwords in a row from one client address lock the account for
      that address only, for 15 minutes, each further lock-out of that address twice as
      long, up to a day; a lock ends the sessions begun from that address, no other. An
      account takes at most 100 wrong passwords a day from all addresses together; past
      that, until the day is over, only addresses that logged in to it successfully in the
      last 30 days may still try.
  user list [--json] [--state locked|disabled] --db FILE
      Every account, one a line: name, rights, phone limit, phones in use, downloads to
      them, state (active, locked from N addresses, disabled) and last good login, fields
      separated by tabs; --json prints one JSON document; --state lists only locked or
      only disabled accounts.
  (user add and set take --hash-iterations N as a test aid: the older PBKDF2 form of
      N iterations, replaced by Argon2id at the account's next login.)
  history NAME [--all] --db FILE
      List the account's downloads, each phone's together: of the phones in use (what the
      loader is sent), or with --all also of removed phones (their lines end in "removed").
  phone list NAME [--all] [--json] --db FILE
      The account's phones in use (with --all also removed ones): IMEI, downloads, first
      and last report, and when it was removed.
  phone remove NAME IMEI --db FILE
      Take a phone off the account: it no longer counts against the phone limit and leaves
      the history the loader is sent; its downloads stay (history --all, audit). A later
      report from it counts as a new phone. A disabled account stays disabled (user set
      --enable).
  audit NAME [--since TIME] [--json] --db FILE
      The account's events, oldest first: time (UTC), kind, client address ("-" for an
      operator's command) and detail. Logins that succeeded, failed or were refused,
      lock-outs and their end, sessions ended, password changes, the account disabled or
      enabled and why, phones added and removed, rights and limit changed. TIME is UTC:
      2026-12-01 or 2026-12-01T08:30:00Z.
  backup --db FILE COPY
      A consistent copy of a live SQLite database (SQLite's online backup) while the server
      runs, checked and usable at once with --db COPY; COPY must not exist. For PostgreSQL
      it prints the pg_dump line to use instead.
  migrate --db SOURCE --to TARGET
      Copy every account (with its password hash and lock-out state), phone, download and
      audit event into an empty database of either kind, in one transaction on the target,
      and compare the counts of both sides. A target that holds accounts is refused.
      Sessions are not copied: developers log in again. Stop the servers first.
  (user, history, phone, audit, backup and migrate take --config FILE in place of --db: the
      server's configuration file, of which they use the db setting.)
  make-cert DIR [--ca-dir CADIR] [--name HOST] [--expired]
      Make a local CA (DIR/ca.pem, DIR/ca-key.pem; kept when present) and an ECDSA
      server certificate DIR/server.pem with its key DIR/server-key.pem for 127.0.0.1
      and localhost. Test aids: --ca-dir signs with the CA in CADIR, --name issues the
      certificate for another host only, --expired makes one whose validity has ended.
)";

}  // namespace

// Hands the first argument to one command runner and returns that runner's result as the exit
// status. Version and help requests are answered before any command is looked at. Every other
// outcome, including an unknown command, comes from the runner or from usageError.
int main(int argc, char** argv) {
  // When AnswerVersion returns true the process ends with status 0, before SIGPIPE is set or any
  // argument is parsed.
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby-server")) return 0;
  using namespace tarrowby::devserver;
  // A peer that hangs up mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  // The program name is dropped, so args[0] is the command word.
  Args args(argv + 1, argv + argc);
  // Only the first argument is tested here, so "serve --help" is not answered here; it reaches
  // runServe with "--help" in its arguments.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? std::cerr : std::cout) << kHelp;
    // No arguments at all counts as a usage error (status 2, help on standard error), while a help
    // request is a success (status 0, help on standard output).
    return args.empty() ? 2 : 0;
  }
  // Copied out of args because args is only read from here on, and rest is built from its
  // remaining elements.
  std::string command = args[0];
  // Each runner sees only its own arguments: "user add NAME --db F" reaches runUser as "add NAME
  // --db F".
  Args rest(args.begin() + 1, args.end());
  // Command words match exactly and case-sensitively: "Serve" is unknown. The names are distinct,
  // so the order of the tests does not matter.
  if (command == "serve") return runServe(rest);
  if (command == "user") return runUser(rest);
  if (command == "history") return runHistory(rest);
  if (command == "phone") return runPhone(rest);
  if (command == "audit") return runAudit(rest);
  if (command == "backup") return runBackup(rest);
  if (command == "migrate") return runMigrate(rest);
  if (command == "make-cert") return runMakeCert(rest);
  // Anything else falls through to here, such as an option given before the command ("--db F
  // serve"). The exit status is whatever usageError returns.
  return usageError("unknown command " + command + " (try --help)");
}
