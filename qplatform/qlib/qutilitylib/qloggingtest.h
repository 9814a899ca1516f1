// For tests only: lets a test stand in for the two sinks of the logging object, to see which
// lines reach which sink.
#pragma once

#include "qlib/qutilitylib/qlogging.h"

// Routes every later line to the given sinks (null: the object's own) and makes the logging
// object uninitialised, so that the next call reads the configuration again and hands it to
// these sinks (SetConfig, then Init). Call while no other thread logs; the sinks must outlive
// their use (restore with nulls before destroying them).
void QLoggingSetSinksForTest(CQLogBase* pEventSink, CQLogBase* pFileSink) noexcept;
