// Fuzz target: any bytes read as an attribute file, with the reading
// options taken from the first byte, then written nested and flat and the
// nested text read once more; nothing crashes, hangs or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "ut_attribute.h"

namespace {

std::string writeText(UTAttributeFile& f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* s = open_memstream(&buf, &len);
  f.writeTo(s);
  fclose(s);
  std::string r(buf, len);
  free(buf);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzinput::Run run(data, size);
  const uint8_t mode = run.mode;
  {
    UTAttributeFile f("fuzz", &run.client, false);
    fuzzinput::defineMacros(*f.macroTable());
    f.setSizeSuffixes(mode & 1);
    f.setIntegerLists(mode & 2);
    f.setKeepFileMacros(mode & 4);
    f.setFlatFormat(mode & 8);
    f.read("input");
    f.setFlatFormat(false);
    run.input.bytes = writeText(f);
    f.setFlatFormat(true);
    writeText(f);
    UTAttributeFile again("again", &run.client, false);
    again.setIntegerLists(true);
    again.read("input");
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  static const char* const kSeeds[] = {
      "\x03Port = 1234\nPid = 56\ncfg {\n    size = 0xff\n    l = { 1, - 2, 3 }\n}\n",
      "\x01\"a b\" { s = \"x\\ny\" ; n = 4K } z = 8192M\na.b.c = on\nx += { \"c\" }\n",
      "\x06%define K v\n%if 1\nq = \"${K}$K\"\n%endif\nw = ${Q}\n}\n",
      "\x08flat.name=\"v\"\nother=word/with/slash\n{ { { x = -1 } } }\n",
  };
  for (const char* s : kSeeds) add(reinterpret_cast<const uint8_t*>(s), strlen(s));
}
