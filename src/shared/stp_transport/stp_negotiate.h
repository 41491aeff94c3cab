// Negotiation of two STP service ends: each sends its field dictionary and
// the catalogue of messages it receives in CTL_MID_NEGOTIATE; the receiver
// turns them into its tag map and into the peer's ids and flags for every
// message it sends.  The operations are members of STPSpecClass
// (stp_specclass.h); this header holds the fixed texts and helpers.
#pragma once

#include <cstdint>

#include "stp_specclass.h"

// Status texts of the handshake.
extern const char STP_TEXT_SEND_NULL_TRANSPORT[];   // "[sendNegotiate]: cannot send ..."
extern const char STP_TEXT_SEND_DOWN[];             // "[sendNegotiate]: virtual ..."
extern const char STP_TEXT_AWAIT_NULL_TRANSPORT[];  // "[awaitTags]: cannot receive ..."
extern const char STP_TEXT_AWAIT_DOWN[];            // "[awaitTags]: virtual ..."
extern const char STP_TEXT_NEGOTIATE_TIMEOUT[];     // "awaitNegotiate: timed out ..."
extern const char STP_TEXT_AWAIT_CLOSED[];          // "[awaitTags]: connection closed ..."

// The fixed row of the synchronise exchange (not written to the send log).
extern const STPMessageDesc STP_SYNCHRONIZE_ROW;

// Byte-wise comparison of a counted word with a zero-terminated name, as
// strcmp orders them (a null name sorts first).
int stp_compare_word(const char* word, int32_t length, const char* name);
