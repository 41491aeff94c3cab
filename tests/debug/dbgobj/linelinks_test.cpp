// The links of line stabs read from a file, whatever NoSanityCheck says: a
// procedure whose nextByILine or prevByILine chain comes back to a line
// stab it passed, whose chains from its first line stabs lead outside its
// line stabs, or whose line stabs are also another procedure's loses its
// links with a warning, and every walk over its line stabs ends, taking
// them in address order.  Sound links read as they were written.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/st_scratch.h"
#include "base/st_test_util.h"
#include "builder/st_progdesc.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_sympred.h"
#include "lines/st_linemap.h"

namespace {

STProc* procs_of(const STDbg* d) { return static_cast<STProc*>(d->tables[STDBG_PROCS].array); }
int32_t num_procs(const STDbg* d) { return d->tables[STDBG_PROCS].count; }
STLineStab* lines_of(const STDbg* d) {
  return static_cast<STLineStab*>(d->tables[STDBG_LINES].array);
}
int32_t num_lines(const STDbg* d) { return d->tables[STDBG_LINES].count; }

bool has_stabs(const STProc& p) { return p.iLineStab >= 0 && p.iLineStab < p.iLineStabMax; }

// A walk as a caller makes it, from start to NULL with no bound of its
// own: the positions of the line stabs it answers, start first; with
// *endless set once it has answered more than the table holds (it would
// never end).
std::vector<int32_t> walk(const STDbg* d, const STProc* p, const STLineStab* start, int inOrder,
                          int byILine, bool* endless) {
  std::vector<int32_t> out;
  *endless = false;
  for (const STLineStab* s = start; s != nullptr;
       s = ST_NextLineStabFromProc(p, s, inOrder, byILine)) {
    if (out.size() > size_t(num_lines(d))) {
      *endless = true;
      break;
    }
    out.push_back(int32_t(s - lines_of(d)));
  }
  return out;
}

// The walk back along prevByILine a caller makes from a line stab, while
// the links stay inside the procedure: as above.
int64_t walk_back_length(const STDbg* d, const STProc* p, int32_t from) {
  int64_t n = 0;
  for (int64_t j = from;
       j >= p->iLineStab && j < p->iLineStabMax && lines_of(d)[j].prevByILine != 0;
       j += lines_of(d)[j].prevByILine)
    if (++n > num_lines(d) + 1) return -1;
  return n;
}

// Every walk ends: from each line stab of each procedure, by position, in
// line order and along the in-order chain, forward and back.
void expect_every_walk_ends(const STDbg* d) {
  for (int32_t i = 0; i < num_procs(d); ++i) {
    const STProc* p = &procs_of(d)[i];
    if (!has_stabs(*p)) continue;
    for (int32_t j = p->iLineStab; j < p->iLineStabMax; ++j) {
      const STLineStab* s = &lines_of(d)[j];
      for (int inOrder : {0, 1})
        for (int byILine : {0, 1}) {
          bool endless = false;
          walk(d, p, s, inOrder, byILine, &endless);
          ASSERT_FALSE(endless) << "procedure " << i << " from line stab " << j << " inOrder "
                                << inOrder << " byILine " << byILine;
        }
      ASSERT_NE(walk_back_length(d, p, j), -1) << "procedure " << i << " back from " << j;
    }
  }
}

// The positions of a procedure's line stabs in line order, as linking left
// them: from its first by line along nextByILine.
std::vector<int32_t> line_order(const STDbg* d, const STProc& p) {
  std::vector<int32_t> out;
  for (int64_t j = p.iLineStabFirstByILine;
       j >= p.iLineStab && j < p.iLineStabMax && out.size() <= size_t(p.iLineStabMax - p.iLineStab);
       j += lines_of(d)[j].nextByILine) {
    out.push_back(int32_t(j));
    if (lines_of(d)[j].nextByILine == 0) break;
  }
  return out;
}

struct Links {
  int16_t next, prev;
  uint32_t flags;
  bool operator==(const Links&) const = default;
};

std::vector<Links> links_of(const STDbg* d, int32_t from, int32_t to) {
  std::vector<Links> out;
  for (int32_t j = from; j < to; ++j)
    out.push_back({lines_of(d)[j].nextByILine, lines_of(d)[j].prevByILine, lines_of(d)[j].flags});
  return out;
}

class LineLinks : public sttest::FreshFlagsAndMessages {
 protected:
  sttest::ScratchDir dir{"stlinks"};

  // A generated program of procedures with loops and repeated lines,
  // linked, at version v.
  static STDbg* program(int32_t v, uint32_t seed = 7) {
    sttest::PdSizes sizes;
    sizes.procs = 6;
    sizes.maxLinesPerProc = 40;
    sizes.types = 2;
    sizes.macros = 1;
    return sttest::pd_build(sttest::pd_generate(seed, sizes), v);
  }

  // Writes w (freed) and reads it back with the checks on or off, in one
  // read or, with twoReads, the procedures first and then the rest by a
  // second read of the same record.
  STDbg* round_trip(STDbg* w, bool checksOff, bool twoReads = false) {
    const std::string file = dir / "o.dbg";
    EXPECT_EQ(STDbg_Write(w, nullptr, file.c_str()), 0);
    STDbg_Free(w);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff ? 1 : 0);
    STDbg* r = nullptr;
    if (!twoReads) {
      r = STDbg_Read(nullptr, nullptr, file.c_str(), 0);
    } else {
      r = STDbg_Read(nullptr, nullptr, file.c_str(), 4);  // Procs, no Lines
      if (r != nullptr) r = STDbg_ReadTables(STDbg_Open(r, nullptr, file.c_str(), 15, 0, 1));
    }
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    return r;
  }
};

// The procedure with the most line stabs, and the next one with any.
void pick(const STDbg* d, int32_t* most, int32_t* after) {
  *most = *after = -1;
  for (int32_t i = 0; i < num_procs(d); ++i) {
    const STProc& p = procs_of(d)[i];
    if (has_stabs(p) &&
        (*most < 0 || p.iLineStabMax - p.iLineStab >
                          procs_of(d)[*most].iLineStabMax - procs_of(d)[*most].iLineStab))
      *most = i;
  }
  for (int32_t i = *most + 1; i < num_procs(d) && *after < 0; ++i)
    if (has_stabs(procs_of(d)[i])) *after = i;
}

struct Damage {
  const char* name;
  const char* message;  // what the warning says of the procedure after its file's name
  // Damages the object (procedure p of line order o; q the next
  // procedure with line stabs); true when q loses its links as well.
  std::function<bool(STDbg*, STProc&, const std::vector<int32_t>& o, STProc& q)> apply;
};

TEST_F(LineLinks, DamagedLinksLoseThemWithAWarningAndEveryWalkEndsWithOrWithoutChecks) {
  const std::vector<Damage> damages = {
      {"a nextByILine chain that comes back", ": its nextByILine chain comes back to Lines record ",
       [](STDbg* d, STProc&, const std::vector<int32_t>& o, STProc&) {
         lines_of(d)[o[2]].nextByILine = int16_t(o[1] - o[2]);
         return false;
       }},
      {"a nextByILine chain that leads back to the line stab given",
       ": its nextByILine chain comes back to Lines record ",
       [](STDbg* d, STProc&, const std::vector<int32_t>& o, STProc&) {
         // From o[1] the only other line stab of the chain is skipped.
         STLineStab* l = lines_of(d);
         l[o[2]].flags |= ST_LINESTAB_FLAG_SKIPPED;
         l[o[1]].nextByILine = int16_t(o[2] - o[1]);
         l[o[2]].nextByILine = int16_t(o[1] - o[2]);
         return false;
       }},
      {"a prevByILine chain that comes back", ": its prevByILine chain comes back to Lines record ",
       [](STDbg* d, STProc&, const std::vector<int32_t>& o, STProc&) {
         lines_of(d)[o[2]].prevByILine = int16_t(o[3] - o[2]);
         return false;
       }},
      {"a chain that leads past the procedure's line stabs", ": Lines record ",
       [](STDbg* d, STProc& p, const std::vector<int32_t>& o, STProc&) {
         lines_of(d)[o.back()].nextByILine = int16_t(p.iLineStabMax + 1 - o.back());
         return false;
       }},
      {"a first line stab by line of another procedure", ": iLineStabFirstByILine ",
       [](STDbg*, STProc& p, const std::vector<int32_t>&, STProc& q) {
         p.iLineStabFirstByILine = q.iLineStab;
         return false;
       }},
      {"line stabs of two procedures", nullptr,
       [](STDbg*, STProc& p, const std::vector<int32_t>&, STProc& q) {
         p.iLineStabMax = q.iLineStab + 2;
         return true;
       }},
  };
  int cases = 0;
  for (const Damage& damage : damages) {
    for (int compressed : {1, 0})
      for (bool checksOff : {false, true}) {
        SCOPED_TRACE(std::string(damage.name) + (compressed ? "" : ", uncompressed") +
                     (checksOff ? ", checks off" : ", checks on"));
        ST_SetDebugFlagFNumber(STFLAG_compress, compressed);
        STDbg* w = program(41);
        ASSERT_NE(w, nullptr);
        int32_t ip = -1, iq = -1;
        pick(w, &ip, &iq);
        ASSERT_GE(iq, 0);
        STProc& p = procs_of(w)[ip];
        STProc& q = procs_of(w)[iq];
        const std::vector<int32_t> order = line_order(w, p);
        ASSERT_GE(order.size(), 4u);
        // Everything but the procedures damaged reads as it was written.
        const int32_t pFirst = p.iLineStab, pEnd = p.iLineStabMax, qFirst = q.iLineStab,
                      qEnd = q.iLineStabMax;
        const bool both = damage.apply(w, p, order, q);
        const int32_t keptFrom = both ? qEnd : pEnd;
        const std::vector<Links> before = links_of(w, 0, pFirst),
                                 after = links_of(w, keptFrom, num_lines(w));
        messages.clear();
        STDbg* r = round_trip(w, checksOff);
        ASSERT_NE(r, nullptr) << said();
        const std::string of = " of \"" + dir / "o.dbg" + "\"";
        const std::string said_of_p =
            damage.message != nullptr
                ? "[STDbg_Read] procedure \"proc" + std::to_string(ip) + "\" (Procs record " +
                      std::to_string(ip) + ")" + of + damage.message
                : "[STDbg_Read] procedures \"proc" + std::to_string(ip) + "\" (Procs record " +
                      std::to_string(ip) + ") and \"proc" + std::to_string(iq) +
                      "\" (Procs record " + std::to_string(iq) + ")" + of +
                      " both hold Lines records " + std::to_string(qFirst) + " to ";
        EXPECT_TRUE(messages.contains(said_of_p)) << said();
        EXPECT_TRUE(messages.contains("line stabs are walked in address order")) << said();
        expect_every_walk_ends(r);
        // The procedure's walk in line order takes its line stabs by
        // position, passing the skipped ones.
        for (int32_t i : both ? std::vector<int32_t>{ip, iq} : std::vector<int32_t>{ip}) {
          const STProc* rp = &procs_of(r)[i];
          bool endless = false;
          const std::vector<int32_t> walked =
              walk(r, rp, ST_FirstLineStabByILineFromProc(rp), 0, 1, &endless);
          std::vector<int32_t> plain;
          for (int32_t j = rp->iLineStab; j < rp->iLineStabMax; ++j)
            if (j == rp->iLineStab || (lines_of(r)[j].flags & ST_LINESTAB_FLAG_SKIPPED) == 0)
              plain.push_back(j);
          EXPECT_EQ(walked, plain) << "procedure " << i;
        }
        EXPECT_EQ(links_of(r, 0, pFirst), before);
        EXPECT_EQ(links_of(r, keptFrom, num_lines(r)), after);
        STDbg_Free(r);
        ++cases;
      }
  }
  EXPECT_EQ(cases, 24);
}

// The procedures of an earlier read meet the line stabs of a later one.
TEST_F(LineLinks, LinksReadAfterTheProceduresAreCheckedToo) {
  STDbg* w = program(41);
  ASSERT_NE(w, nullptr);
  int32_t ip = -1, iq = -1;
  pick(w, &ip, &iq);
  const std::vector<int32_t> order = line_order(w, procs_of(w)[ip]);
  ASSERT_GE(order.size(), 3u);
  lines_of(w)[order[2]].nextByILine = int16_t(order[0] - order[2]);
  STDbg* r = round_trip(w, true, true);
  ASSERT_NE(r, nullptr) << said();
  EXPECT_TRUE(messages.contains("[STDbg_Read] procedure \"proc" + std::to_string(ip) +
                                "\" (Procs record " + std::to_string(ip) + ") of \"" +
                                dir / "o.dbg" +
                                "\": its nextByILine chain comes back to Lines record "))
      << said();
  expect_every_walk_ends(r);
  STDbg_Free(r);
}

// Linking leaves chains that go back and forth by position (loops and
// repeated lines), runs of skipped line stabs, and hidden ones; every
// version with links reads them as written, without a word.
TEST_F(LineLinks, SoundLinksReadAsWritten) {
  for (int32_t v : {17, 19, 22, 41}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("version " + std::to_string(v) + " seed " + std::to_string(seed));
      STDbg* w = program(v, seed);
      ASSERT_NE(w, nullptr);
      const std::vector<Links> written = links_of(w, 0, num_lines(w));
      std::vector<int32_t> firsts;
      for (int32_t i = 0; i < num_procs(w); ++i)
        firsts.push_back(procs_of(w)[i].iLineStabFirstByILine);
      bool backward = false;
      for (const Links& l : written) backward = backward || l.next < 0;
      EXPECT_TRUE(backward);  // the check's longer road is taken
      messages.clear();
      STDbg* r = round_trip(w, false);
      ASSERT_NE(r, nullptr) << said();
      EXPECT_FALSE(messages.contains("line stabs are walked")) << said();
      std::vector<Links> read = links_of(r, 0, num_lines(r));
      // Versions below 19 do not store prevByILine (-1 when read).
      if (v < 19)
        for (size_t j = 0; j < read.size(); ++j) read[j].prev = written[j].prev;
      EXPECT_EQ(read, written);
      for (int32_t i = 0; i < num_procs(r); ++i)
        EXPECT_EQ(procs_of(r)[i].iLineStabFirstByILine, v >= 22 ? firsts[size_t(i)] : -1) << i;
      STDbg_Free(r);
    }
  }
}

}  // namespace
