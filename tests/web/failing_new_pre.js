// For the test build with tests/failing_new.cpp: the allocation of 20 bytes
// (new int[5]) fails, as FAILING_NEW_BYTES=20 makes it fail natively.
/* global Module, ENV */
Module.preRun = (Module.preRun || []).concat(() => {
  ENV.FAILING_NEW_BYTES = '20';
});
