// A plain library without the switch hand-over.
extern "C" __attribute__((visibility("default"))) int plain_answer(void) { return 42; }
