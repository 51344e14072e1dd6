#pragma once
// A test process that dies of a signal says where: the test that was running (or that
// every test had ended) and the stack, on standard error, before the signal takes it.
// Under a sanitizer its own report serves and this stays out of its way.

namespace farmlink::test {

void installCrashReport();

}  // namespace farmlink::test
