#pragma once
// How long libvesk waits for the phone. Real defaults, shortened by tests through the
// environment: TARROWBY_VESK_TIMEOUT_MS is the wait for each reply (3000 ms by default),
// TARROWBY_VESK_CONNECT_TIMEOUT_MS the wait for the phone to answer a connect (half the
// reply wait by default). Read at each call, so a change takes effect at once.
namespace vesk {

int replyTimeoutMs();
int connectTimeoutMs();

}  // namespace vesk
