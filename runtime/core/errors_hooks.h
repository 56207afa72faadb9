// Test hook of the runtime errors: the soft routes record nothing, so tests observe the
// codes they are given here.
#pragma once

namespace vantor::testing {

// Called with each code given to ReportSoftError (failure false) and ReportSoftFailure
// (failure true); null: none.
using SoftErrorObserver = void (*)(int code, bool failure);
void SetSoftErrorObserver(SoftErrorObserver observer);

}  // namespace vantor::testing
