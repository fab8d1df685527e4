/*
** Tests of the record and set store on a small schema of its own: owners
** in one file, members in another, a plain set (1, 2) and a set whose
** members keep an owner pointer (3, 4). Every test runs in a process of its
** own (memory-file handles are given out once per run); the hard-file
** tests keep their record files in a temporary directory.
*/
#include "store/dm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "isolate.h"
#include "store/mfile.h"

namespace {

#pragma pack(push, 1)
struct Owner {           /* type 1, file 0 */
  LINK l[3];             /* 1: owns set 3; 2: owns set 1 */
  char name[12];
  char pad[8];
};
struct Member {          /* type 2, file 1 */
  LINK l[4];             /* 1: in set 1; 2: in set 3; 3: set 3's owner pointer */
  char name[6];
  uint16_t num;
};
#pragma pack(pop)
static_assert(sizeof(Owner) == 32, "owner record is 32 bytes");
static_assert(sizeof(Member) == 24, "member record is 24 bytes");

constexpr int OWNER = 1, MEMBER = 2, NOFILE = 3;

/* The declarations, with unused zero entries after the real ones so that
** out-of-range numbers stay inside the arrays. */
struct Decl {
  FILLST files[4];
  RTYP types[8] = {{0, 0, 0}, {8, 0, 3}, {16, 1, 4}, {24, 2, 2}};
  STYP sets[8] = {{0, 0, 0, 0, 0}, {1, 2, 0, 2, 1}, {2, 1, 0, 2, 1}, {1, 1, 1, 2, 2}, {2, 2, 1, 2, 2},
                  {1, 3, 0, 2, 1} /* olof outside the owner */,
                  {0, 0, 0, 0, 0}, {1, 1, 1, 2, 3} /* owner pointer outside the member */};
  explicit Decl(int16_t hard = 0, int16_t mode = 0) {
    const char *names[3] = {"PXA", "PXB", "PXC"};
    const uint16_t rlens[3] = {32, 24, 0};
    for (int i = 0; i < 3; i++) files[i] = FILLST{0, names[i], hard, mode, 0600, LINK{0, 0, 0}, rlens[i]};
    files[3] = FILLST{1, nullptr, 0, 0, 0, LINK{0, 0, 0}, 0};
  }
  int16_t open(const std::string &db = "TESTDB") { return dmopen(files, sets, types, db.c_str(), 0); }
};

/* A link as one number, so comparisons print readably. */
constexpr uint32_t L(int type, int eocf, int pos) {
  return static_cast<uint32_t>(type) << 24 | static_cast<uint32_t>(eocf) << 16 | static_cast<uint32_t>(pos);
}
uint32_t slot(const void *rec, int i) {
  LINK l;
  memcpy(&l, static_cast<const char *>(rec) + 4 * i, 4);
  return L(l.type, l.eocf, l.pos);
}
int recno(const void *rec) { return slot(rec, 0) & 0xFFFF; }

Owner owner(const char *name) {
  Owner o{};
  snprintf(o.name, sizeof o.name, "%s", name);
  EXPECT_EQ(dmcrerec(OWNER, &o), 32);
  return o;
}

Member member(const char *name, uint16_t num = 0) {
  Member m{};
  snprintf(m.name, sizeof m.name, "%s", name);
  m.num = num;
  EXPECT_EQ(dmcrerec(MEMBER, &m), 24);
  return m;
}

/* Names of the members of owner o in set s (1 or 3), walking as callers do;
** a chain that does not end within 100 steps is reported as broken. */
std::string walk(int16_t s, Owner &o) {
  std::string names;
  Member m{};
  int steps = 0;
  for (int16_t r = dmgetnxt(s, &o, &m); r != 0; r = dmgetnxt(r, &m, &m)) {
    EXPECT_EQ(r, s + 1);
    if (++steps > 100) return names + "(no end)";
    names += m.name;
    names += ' ';
  }
  return names;
}

/* The raw bytes of memory file f of the open store. */
std::string raw(const Decl &d, int f) {
  int16_t h = d.files[f].handle, hard = d.files[f].hard;
  int32_t size = m_lseek(h, 0, 2, hard);
  std::string bytes(size, '\0');
  m_lseek(h, 0, 0, hard);
  EXPECT_EQ(m_read(h, bytes.data(), static_cast<uint16_t>(size), hard), size);
  return bytes;
}

uint32_t raw_link(const std::string &bytes, size_t at) { return slot(bytes.data() + at, 0); }

std::string file_bytes(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordStore, RecordsAreNumberedFromByteFour) {
  isolated([] {
    Decl d;
    EXPECT_EQ(d.open(), 2);
    EXPECT_EQ(d.files[0].handle, 0);
    EXPECT_EQ(m_hndl[2]->mf_name, std::string("TESTDB.PXC"));
    Owner o = owner("O");
    Member a = member("A"), b = member("B");
    EXPECT_EQ(slot(&a, 0), L(MEMBER, 0, 0));
    EXPECT_EQ(slot(&b, 0), L(MEMBER, 0, 1));
    for (int i = 1; i < 4; i++) EXPECT_EQ(slot(&b, i), L(MEMBER, DM_EOC, 1));
    EXPECT_EQ(slot(&o, 2), L(OWNER, DM_EOC, 0));
    std::string pxb = raw(d, 1);
    ASSERT_EQ(pxb.size(), 4u + 2 * 24);
    EXPECT_EQ(raw_link(pxb, 0), L(0, DM_EOC, 0));
    EXPECT_EQ(pxb.substr(4, 24), std::string(reinterpret_cast<char *>(&a), 24));
    EXPECT_EQ(pxb.substr(28, 24), std::string(reinterpret_cast<char *>(&b), 24));
    EXPECT_EQ(raw(d, 2).size(), 4u); /* a file of no records still has its header */
    EXPECT_EQ(dmlseek(1, 0, 2), 2);
    Member back{};
    EXPECT_EQ(dmread(1, 1, &back), 24);
    EXPECT_STREQ(back.name, "B");
    EXPECT_EQ(dmgetrec(&a, &back), 1);
    EXPECT_STREQ(back.name, "A");
    strcpy(a.name, "A2");
    EXPECT_EQ(dmupdrec(&a), 24);
    EXPECT_EQ(dmgetrec(&a, &back), 1);
    EXPECT_STREQ(back.name, "A2");
    dmclose();
  });
}

/* dmlseek lands on record boundaries (the header only counts from the
** start) and gives the position reached in records. */
TEST(RecordStore, SeeksByRecordNumber) {
  isolated([] {
    Decl d;
    d.open();
    for (int i = 0; i < 3; i++) member("M"); /* file 1 is 4 + 3 * 24 = 76 bytes */
    struct Case {
      int32_t recno;
      int16_t whence;
      int32_t result;
      int32_t at; /* byte position afterwards */
    };
    const Case cases[] = {{0, 0, 0, 4}, {2, 0, 2, 52}, {3, 0, 3, 76}, {4, 0, -1, 76},
                          {-1, 1, 2, 52}, {1, 1, 3, 76}, {0, 2, 3, 76}, {-2, 2, 1, 28},
                          {-4, 2, -1, 28}, {1, 2, -1, 28}};
    for (const Case &k : cases) {
      EXPECT_EQ(dmlseek(1, k.recno, k.whence), k.result) << k.recno << "," << k.whence;
      EXPECT_EQ(m_tell(d.files[1].handle, 0), k.at) << k.recno << "," << k.whence;
    }
    dmclose();
  });
}

/* A non-zero mode given to dmopen is the mode of every file it opens. */
TEST(RecordStore, OpenModeReplacesTheModeOfEveryFile) {
  TempDir dir;
  isolated([&] {
    Decl d(1, O_RDWR); /* would not create the files */
    EXPECT_LT(d.open(dir.file("DB")), 0);
    int16_t last = dmopen(d.files, d.sets, d.types, dir.file("DB").c_str(), O_RDWR | O_CREAT);
    EXPECT_GT(last, 0);
    EXPECT_EQ(last, d.files[2].handle);
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.files[i].mode, O_RDWR | O_CREAT);
    owner("O");
    dmclose();
    EXPECT_EQ(file_bytes(dir.file("DB.PXA")).size(), 4u + 32);
  });
}

TEST(RecordStore, DeletedRecordsAreReusedLastDeletedFirst) {
  isolated([] {
    Decl d;
    d.open();
    std::vector<Member> m;
    for (int i = 0; i < 7; i++) m.push_back(member("M"));
    EXPECT_EQ(dmdelrec(&m[3]), 4);
    EXPECT_EQ(dmdelrec(&m[5]), 4);
    EXPECT_EQ(slot(&d.files[1].free, 0), L(0, 0, 5));
    std::string pxb = raw(d, 1);
    EXPECT_EQ(raw_link(pxb, 4 + 5 * 24), L(0, 0, 3));
    EXPECT_EQ(raw_link(pxb, 4 + 3 * 24), L(0, DM_EOC, 0));
    /* Deleting a deleted record again would hand it out twice later. */
    EXPECT_EQ(dmdelrec(&m[3]), -1);
    EXPECT_EQ(raw(d, 1), pxb);
    for (int expect : {5, 3, 7, 8}) EXPECT_EQ(recno(&m.emplace_back(member("N"))), expect);
    EXPECT_EQ(int(d.files[1].free.eocf), DM_EOC);
    dmclose();
  });
}

/* Record numbers go past 16 bits in the spare bits of the link's flag
** byte: the first 65536 records keep the images they always had, record
** 65536 is (type, 0x01, 0), and sets link records on either side of it. */
TEST(RecordStore, RecordNumbersWidenIntoTheFlagByte) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O");
    Member m{};
    for (long i = 0; i < 65536; i++) ASSERT_EQ(dmcrerec(MEMBER, &m), 24) << i;
    EXPECT_EQ(slot(&m, 0), L(MEMBER, 0, 65535));
    EXPECT_EQ(slot(&m, 1), L(MEMBER, DM_EOC, 65535));
    Member low = m;
    ASSERT_EQ(dmcrerec(MEMBER, &m), 24);
    EXPECT_EQ(slot(&m, 0), L(MEMBER, 0x01, 0));
    EXPECT_EQ(slot(&m, 1), L(MEMBER, DM_EOC | 0x01, 0));
    EXPECT_EQ(dm_recno(m.l[0]), 65536u);
    for (long i = 65537; i <= 200000; i++) ASSERT_EQ(dmcrerec(MEMBER, &m), 24) << i;
    EXPECT_EQ(slot(&m, 0), L(MEMBER, 0x03, 200000 & 0xFFFF));
    EXPECT_EQ(dm_recno(m.l[0]), 200000u);
    Member high = m;
    /* Record 0 was not overwritten by a number that wrapped. */
    Member first{};
    ASSERT_EQ(dmread(1, 0, &first), 24);
    EXPECT_EQ(slot(&first, 0), L(MEMBER, 0, 0));
    /* A set across the boundary: walked, counted, its last member and
    ** owner found, a member removed and the record reused. */
    strcpy(high.name, "H");
    strcpy(low.name, "L");
    ASSERT_GT(dminsprv(1, &o, &high), 0);
    ASSERT_GT(dminsprv(1, &o, &low), 0);
    ASSERT_EQ(dmgetrec(&high, &high), 1); /* its link to low, written by the insert */
    ASSERT_GT(dminsprv(3, &o, &high), 0);
    EXPECT_EQ(walk(1, o), "H L ");
    EXPECT_EQ(dmcount(1, &o), 2);
    Member last{};
    EXPECT_EQ(dmgetlst(1, &o, &last), 1);
    EXPECT_STREQ(last.name, "L");
    Owner back{};
    EXPECT_EQ(dmgetown(3, &high, &back), 1);
    EXPECT_STREQ(back.name, "O");
    ASSERT_GT(dmremove(1, &high), 0);
    ASSERT_EQ(dmgetrec(&o, &o), 1); /* its first member, rewritten by the removal */
    EXPECT_EQ(walk(1, o), "L ");
    ASSERT_EQ(dmdelrec(&high), 4);
    Member again{};
    ASSERT_EQ(dmcrerec(MEMBER, &again), 24);
    EXPECT_EQ(dm_recno(again.l[0]), 200000u);
  });
}

/* The last record number there is room for, and no further: a hard file
** made that long (sparse) takes one more record and then refuses. */
TEST(RecordStore, AFileHoldsAtMostTheWidestNumber) {
  TempDir dir;
  isolated([&] {
    Decl d(1, O_RDWR | O_CREAT);
    ASSERT_GE(d.open(dir.file("DB")), 0);
    dmclose();
    ASSERT_EQ(truncate(dir.file("DB.PXB").c_str(), 4 + (off_t)(DM_MAX_RECORDS - 1) * 24), 0);
    ASSERT_GE(d.open(dir.file("DB")), 0);
    Member m{};
    ASSERT_EQ(dmcrerec(MEMBER, &m), 24);
    EXPECT_EQ(dm_recno(m.l[0]), DM_MAX_RECORDS - 1);
    EXPECT_EQ(slot(&m, 0), L(MEMBER, 0x7F, 0xFFFF));
    EXPECT_EQ(dmcrerec(MEMBER, &m), -1);
    EXPECT_EQ(dmlseek(1, 0, 2), static_cast<int32_t>(DM_MAX_RECORDS));
    dmclose();
  });
}

TEST(RecordStore, SetsKeepInsertionOrder) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O"), empty = owner("E");
    Member a = member("A", 10), b = member("B", 20), c = member("C", 30);
    /* The first insert writes the owner, the others the last member. */
    for (Member *m : {&a, &b, &c}) EXPECT_EQ(dminsprv(1, &o, m), m == &a ? 32 + 24 : 24 + 24);
    EXPECT_EQ(walk(1, o), "A B C ");
    Member out{};
    strcpy(out.name, "keep");
    EXPECT_EQ(dmgetnxt(1, &empty, &out), 0);
    EXPECT_STREQ(out.name, "keep");
    EXPECT_EQ(dmgetlst(1, &empty, &out), 0);
    EXPECT_EQ(dmcount(1, &empty), 0);
    EXPECT_EQ(dmgetprv(1, &empty, &out), 0);
    EXPECT_STREQ(out.name, "keep");
    /* Count and last member leave the last member in the work buffer. */
    EXPECT_EQ(dmcount(1, &o), 3);
    EXPECT_STREQ(reinterpret_cast<Member *>(dmwork)->name, "C");
    EXPECT_EQ(dmgetlst(1, &o, &out), 1);
    EXPECT_STREQ(out.name, "C");
    EXPECT_EQ(dmgetprv(1, &o, &out), 1);
    EXPECT_STREQ(out.name, "C");
    Owner own{};
    EXPECT_EQ(dmgetown(1, &c, &own), 1);
    EXPECT_STREQ(own.name, "O");
    /* Inserting after and before members, from the even companion. */
    Member x = member("X"), y = member("Y"), z = member("Z");
    dmgetrec(&a, &a);
    EXPECT_EQ(dminsnxt(2, &a, &x), 48);
    dmgetrec(&a, &a);
    EXPECT_EQ(dminsprv(2, &a, &y), 56); /* before the first: after the owner */
    dmgetrec(&c, &c);
    EXPECT_EQ(dminsprv(2, &c, &z), 48);
    dmgetrec(&o, &o);
    EXPECT_EQ(walk(1, o), "Y A X B Z C ");
  });
}

/* Creating a member and appending it in one call leaves the files, the
** buffers and the results exactly as the two calls do, on the quick way
** (a plain set, empty or not, its members in view or across a block
** boundary, or in real files) and on each way that falls back to them. */
TEST(RecordStore, CreateAndAppendInOneCallIsTheTwoCalls) {
  struct Case {
    const char *what;
    int16_t set;
    bool free_record;  /* a deleted member waits for reuse */
    bool foreign;      /* the owner given is a member */
    int members = 3;   /* appended; at 24 bytes, the 42nd crosses the first block's end */
    int16_t hard = 0;
  } cases[] = {
      {"plain set", 1, false, false},
      {"owner pointers", 3, false, false},
      {"a record to reuse", 1, true, false},
      {"the even companion", 2, false, false},
      {"an owner of the wrong type", 1, false, true},
      {"members across block boundaries", 1, false, false, 100},
      {"real files", 1, false, false, 50, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    isolated([&] {
      auto build = [&](bool combined) {
        Decl d(k.hard, k.hard ? O_RDWR | O_CREAT | O_TRUNC : 0);
        EXPECT_GE(d.open(dir.file(combined ? "ONE" : "TWO")), 0);
        Owner o = owner("O");
        Member first = member("FIRST");
        if (k.free_record) {
          Member gone = member("GONE");
          EXPECT_EQ(dmdelrec(&gone), 4);
        }
        if (k.set == 2) {
          EXPECT_EQ(dminsprv(1, &o, &first), 56);
          dmgetrec(&first, &first);
        }
        void *own = k.set == 2 || k.foreign ? static_cast<void *>(&first) : &o;
        std::string seen;
        for (int i = 0; i < k.members; i++) {
          Member m{};
          snprintf(m.name, sizeof m.name, "%c%d", 'A' + i % 26, i % 1000);
          int16_t created, linked;
          if (combined) {
            created = dmcreins(MEMBER, &m, k.set, own, &linked);
          } else {
            created = dmcrerec(MEMBER, &m);
            linked = created == 24 ? dminsprv(k.set, own, &m) : 0;
          }
          seen += std::to_string(created) + "/" + std::to_string(linked) + " " +
                  std::to_string(slot(&m, 0)) + "," + std::to_string(slot(&m, 1)) + "," +
                  std::to_string(slot(&m, 2)) + "," + std::to_string(slot(&m, 3)) + "; ";
        }
        dmgetrec(&o, &o);
        seen += walk(1, o) + "| " + walk(3, o) + "| " + raw(d, 0) + raw(d, 1);
        dmclose();
        return seen;
      };
      std::string two_calls = build(false);
      EXPECT_EQ(build(true), two_calls);
    });
  }
}

TEST(RecordStore, FindsTheFirstMatchInChainOrder) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O");
    Member a = member("SAME", 1), b = member("OTHER", 2), c = member("SAME", 3);
    for (Member *m : {&a, &b, &c}) dminsprv(1, &o, m);
    Member m{};
    int16_t r = dmgeteqe(1, &o, &m, m.name, "SAME");
    EXPECT_EQ(r, 2);
    EXPECT_EQ(int(m.num), 1);
    EXPECT_EQ(dmgeteqe(r, &m, &m, m.name, "SAME"), 2);
    EXPECT_EQ(int(m.num), 3);
    EXPECT_EQ(dmgeteqe(2, &m, &m, m.name, "SAME"), 0);
    EXPECT_EQ(dmgeteqe(1, &o, &m, m.name, "same"), 0);
    const char *num = reinterpret_cast<char *>(&m) + offsetof(Member, num);
    EXPECT_EQ(dmgeteqi(1, &o, &m, num, 2), 2);
    EXPECT_STREQ(m.name, "OTHER");
    EXPECT_EQ(dmgeteqi(1, &o, &m, num, 4), 0);
  });
}

/* dmgetprv and dmremove at each place in a set of three. */
TEST(RecordStore, PriorAndRemoveAtFirstMiddleAndLast) {
  struct Case {
    int which;          /* member to remove: 0 A, 1 B, 2 C */
    int16_t prv;        /* dmgetprv (2, it) */
    const char *prior;  /* name of the prior record */
    const char *left;   /* the set afterwards */
  };
  const Case cases[] = {{0, 0, "O", "B C "}, {1, 1, "A", "A C "}, {2, 1, "B", "A B "}};
  isolated([&] {
    for (const Case &k : cases) {
      SCOPED_TRACE(k.which);
      Decl d;
      ASSERT_GE(d.open(), 0);
      Owner o = owner("O");
      Member m[3] = {member("A"), member("B"), member("C")};
      for (Member &x : m) dminsprv(1, &o, &x);
      for (Member &x : m) dmgetrec(&x, &x);
      Member out{};
      strcpy(out.name, "keep");
      EXPECT_EQ(dmgetprv(2, &m[k.which], &out), k.prv);
      if (k.prv == 1) {
        EXPECT_STREQ(out.name, k.prior);
        EXPECT_STREQ(reinterpret_cast<Member *>(dmwork)->name, k.prior);
      } else {
        EXPECT_STREQ(out.name, "keep");
        EXPECT_EQ(slot(dmwork, 0), slot(&o, 0));
      }
      /* The prior record's slot and the member's slot change, both written. */
      EXPECT_EQ(dmremove(1, &m[k.which]), 24 + (k.prv == 1 ? 24 : 32));
      EXPECT_EQ(slot(&m[k.which], 1), L(MEMBER, DM_EOC, k.which));
      dmgetrec(&o, &o);
      EXPECT_EQ(walk(1, o), k.left);
      Member stored{};
      dmgetrec(&m[k.which], &stored);
      EXPECT_EQ(slot(&stored, 1), L(MEMBER, DM_EOC, k.which));
      EXPECT_EQ(dmgetown(1, &stored, &out), 0);
      EXPECT_EQ(dmremove(1, &stored), 0);
      EXPECT_EQ(dmcount(1, &o), 2);
      dmclose();
    }
  });
}

TEST(RecordStore, RemovingTheOnlyMemberEmptiesTheSet) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O");
    Member a = member("A");
    dminsprv(1, &o, &a);
    EXPECT_EQ(dmremove(1, &a), 24 + 32);
    dmgetrec(&o, &o);
    EXPECT_EQ(slot(&o, 2), L(OWNER, DM_EOC, 0));
    EXPECT_EQ(slot(&a, 1), L(MEMBER, DM_EOC, 0));
    EXPECT_EQ(dmcount(1, &o), 0);
  });
}

TEST(RecordStore, OwnerPointerSetKeepsEveryMembersOwner) {
  isolated([] {
    Decl d;
    d.open();
    Owner other = owner("P"), o = owner("O");
    Member a = member("A"), b = member("B"), c = member("C"), never = member("N");
    for (Member *m : {&a, &b, &c}) dminsprv(3, &o, m);
    /* Membership in set 3 is independent of set 1. */
    dmgetrec(&b, &b);
    dminsprv(1, &other, &b);
    EXPECT_EQ(walk(3, o), "A B C ");
    EXPECT_EQ(walk(1, other), "B ");
    for (Member *m : {&a, &b, &c}) {
      dmgetrec(m, m);
      EXPECT_EQ(slot(m, 3), slot(&o, 0));
    }
    Owner out{};
    strcpy(out.name, "keep");
    EXPECT_EQ(dmgetown(3, &never, &out), 0);
    EXPECT_STREQ(out.name, "keep");
    EXPECT_EQ(dmgetown(3, &c, &out), 1);
    EXPECT_STREQ(out.name, "O");
    EXPECT_EQ(dmgetown(1, &b, &out), 1);
    EXPECT_STREQ(out.name, "P");
    EXPECT_EQ(dmremove(3, &b), 48);
    EXPECT_EQ(slot(&b, 2), L(MEMBER, DM_EOC, 1));
    EXPECT_EQ(slot(&b, 3), L(MEMBER, DM_EOC, 1));
    EXPECT_EQ(dmgetown(3, &b, &out), 0);
    dmgetrec(&o, &o);
    EXPECT_EQ(walk(3, o), "A C ");
    EXPECT_EQ(walk(1, other), "B ");
    /* A member removed and inserted again, after a member this time. */
    dmgetrec(&a, &a);
    EXPECT_EQ(dminsnxt(4, &a, &b), 48);
    dmgetrec(&b, &b);
    EXPECT_EQ(slot(&b, 3), slot(&o, 0));
    EXPECT_EQ(walk(3, o), "A B C ");
    /* Inserting before a member that is in no set of this kind fails. */
    EXPECT_EQ(dminsprv(4, &never, &a), -1);
    EXPECT_EQ(walk(3, o), "A B C ");
  });
}

TEST(RecordStore, DeletingASetFreesItsMembers) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O");
    Member m[3] = {member("A"), member("B"), member("C")};
    for (Member &x : m) dminsprv(1, &o, &x);
    Member w{};
    EXPECT_EQ(dmdelset(1, &o, &w), 3);
    EXPECT_STREQ(w.name, "C");
    EXPECT_EQ(slot(&o, 2), L(OWNER, DM_EOC, 0));
    Owner stored{};
    dmgetrec(&o, &stored);
    EXPECT_EQ(slot(&stored, 2), L(OWNER, DM_EOC, 0));
    EXPECT_EQ(dmcount(1, &o), 0);
    EXPECT_EQ(dmdelset(1, &o, &w), 0);
    for (int expect : {2, 1, 0, 3}) {
      Member n = member("N");
      EXPECT_EQ(recno(&n), expect);
    }
  });
}

/* One set of owner O under test, set 1 or set 3; buffers are read afresh
** before each use, as callers keep them. */
struct Chain {
  int16_t s;
  Owner o = owner("O"), p = owner("P");
  std::map<std::string, Member> m;
  explicit Chain(int16_t set) : s(set) {}
  Member &cur(const char *name) {
    Member &x = m.at(name);
    dmgetrec(&x, &x);
    return x;
  }
  Owner &cur(Owner &w) {
    dmgetrec(&w, &w);
    return w;
  }
  Member &fresh(const char *name) { return m[name] = member(name); }
  void append(const char *name, Owner *to = nullptr) {
    EXPECT_GT(dminsprv(s, &cur(to ? *to : o), &fresh(name)), 0) << name;
  }
};

/* Appending finds the last member however the chain came to be. */
TEST(RecordStore, AppendsFollowEveryChangeOfTheChain) {
  struct Case {
    const char *what;
    std::function<void(Chain &)> change;
    const char *left; /* the set of O afterwards */
  };
  const Case cases[] = {
      {"emptied by dmdelset and filled again",
       [](Chain &c) {
         for (const char *n : {"A", "B", "C"}) c.append(n);
         Member w{};
         EXPECT_EQ(dmdelset(c.s, &c.cur(c.o), &w), 3);
         c.append("D"); /* takes the number of C, the last member before */
         c.append("E");
       },
       "D E "},
      {"the last member removed, then appends",
       [](Chain &c) {
         for (const char *n : {"A", "B", "C"}) c.append(n);
         EXPECT_GT(dmremove(c.s, &c.cur("C")), 0);
         c.append("D");
         c.append("E");
       },
       "A B D E "},
      {"the only member removed, then an append",
       [](Chain &c) {
         c.append("A");
         EXPECT_GT(dmremove(c.s, &c.cur("A")), 0);
         c.append("B");
       },
       "B "},
      {"the removed last member deleted and its number used again",
       [](Chain &c) {
         for (const char *n : {"A", "B", "C"}) c.append(n);
         EXPECT_GT(dmremove(c.s, &c.cur("C")), 0);
         EXPECT_EQ(dmdelrec(&c.cur("C")), 4);
         c.append("D");
         EXPECT_EQ(recno(&c.m["D"]), recno(&c.m["C"]));
       },
       "A B D "},
      {"a removed member appended again",
       [](Chain &c) {
         for (const char *n : {"A", "B", "C"}) c.append(n);
         EXPECT_GT(dmremove(c.s, &c.cur("C")), 0);
         EXPECT_GT(dminsprv(c.s, &c.cur(c.o), &c.cur("C")), 0);
       },
       "A B C "},
      {"inserted after the last member",
       [](Chain &c) {
         c.append("A");
         c.append("B");
         EXPECT_GT(dminsnxt(c.s + 1, &c.cur("B"), &c.fresh("X")), 0);
       },
       "A B X "},
      {"inserted at the head",
       [](Chain &c) {
         c.append("A");
         c.append("B");
         EXPECT_GT(dminsnxt(c.s, &c.cur(c.o), &c.fresh("X")), 0);
       },
       "X A B "},
      {"inserted before the last member",
       [](Chain &c) {
         c.append("A");
         c.append("B");
         EXPECT_GT(dminsprv(c.s + 1, &c.cur("B"), &c.fresh("X")), 0);
       },
       "A X B "},
      {"two owners appended to in turn",
       [](Chain &c) {
         c.append("A");
         c.append("B", &c.p);
         c.append("C");
         c.append("D", &c.p);
         EXPECT_EQ(walk(c.s, c.cur(c.p)), "B D ");
       },
       "A C "},
  };
  for (int16_t set : {1, 3}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", set " + std::to_string(set));
      isolated([&] {
        Decl d;
        ASSERT_GE(d.open(), 0);
        Chain c(set);
        k.change(c);
        EXPECT_EQ(walk(set, c.cur(c.o)), k.left);
        Member last{};
        ASSERT_EQ(dmgetlst(set, &c.cur(c.o), &last), 1);
        std::string left = k.left;
        EXPECT_EQ(std::string(last.name) + " ", left.substr(left.size() - 2));
        c.append("Z");
        EXPECT_EQ(walk(set, c.cur(c.o)), left + "Z ");
      });
    }
  }
}

TEST(RecordStore, HardFilesPersistAcrossCloseAndOpen) {
  TempDir dir;
  isolated([&] {
    Decl d(1, O_RDWR | O_CREAT);
    ASSERT_GE(d.open(dir.file("DB")), 0);
    Owner o = owner("O");
    Member a = member("A"), b = member("B"), c = member("C");
    dminsprv(1, &o, &b);
    dminsprv(1, &o, &c);
    EXPECT_EQ(dmdelrec(&a), 4); /* the deleted chain now starts at record 0 */
    dmclose();
    EXPECT_EQ(d.files[0].handle, 0);
    EXPECT_EQ(mh_cnt, 0);
    std::string pxb = file_bytes(dir.file("DB.PXB"));
    ASSERT_EQ(pxb.size(), 4u + 3 * 24);
    EXPECT_EQ(raw_link(pxb, 0), L(0, 0, 0));
    EXPECT_EQ(raw_link(file_bytes(dir.file("DB.PXA")), 0), L(0, DM_EOC, 0));
    EXPECT_EQ(file_bytes(dir.file("DB.PXC")).size(), 4u);

    /* Names match without regard to case, as on the old system. */
    ASSERT_GE(d.open(dir.file("db")), 0);
    EXPECT_EQ(int(d.files[1].free.eocf), 0);
    Owner back{};
    ASSERT_EQ(dmread(0, 0, &back), 32);
    EXPECT_EQ(walk(1, back), "B C ");
    a = member("D");
    EXPECT_EQ(recno(&a), 0);
    a = member("E");
    EXPECT_EQ(recno(&a), 3);
    dmclose();
    EXPECT_EQ(file_bytes(dir.file("DB.PXB")).size(), 4u + 4 * 24);
    EXPECT_FALSE(std::filesystem::exists(dir.file("db.PXB")));
  });
}

TEST(RecordStore, FailedOpenClosesTheFilesItOpened) {
  isolated([] {
    for (int i = 0; i < 18; i++) ASSERT_EQ(m_open("FILL", 0, 0, 0), i);
    Decl d;
    EXPECT_EQ(d.open(), -1);
    for (int h : {18, 19}) EXPECT_EQ(m_hndl[h]->mf_open, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.files[i].handle, 0);
    Member m{};
    EXPECT_EQ(dmcrerec(MEMBER, &m), -1);
  });
  TempDir dir;
  isolated([&] {
    Decl d(1, O_RDWR | O_CREAT);
    d.files[1].mode = O_RDWR; /* no such file, and not to be created */
    int probe = open("/dev/null", O_RDONLY);
    close(probe);
    EXPECT_LT(d.open(dir.file("DB")), 0);
    EXPECT_EQ(d.files[0].handle, 0);
    int again = open("/dev/null", O_RDONLY);
    EXPECT_EQ(again, probe) << "a descriptor was left open";
    close(again);
  });
}

/* Numbers outside the declarations, wrong open states and buffers of the
** wrong type fail, and leave every file as it was. */
TEST(RecordStore, OutOfRangeNumbersFailAndChangeNothing) {
  isolated([] {
    Decl d;
    d.open();
    Owner o = owner("O");
    Member a = member("A"), b = member("B"), loose = member("L");
    dminsprv(1, &o, &a);
    dminsprv(3, &o, &a);
    dmgetrec(&o, &o);
    dmgetrec(&a, &a);
    Member bad{};
    memcpy(&bad, "\x06\0\0\0", 4); /* a type with no declaration */
    Member buf{};
    struct Case {
      const char *what;
      std::function<int()> call;
      int expect;
    };
    const Case cases[] = {
        {"create type 0", [&] { return dmcrerec(0, &buf); }, -1},
        {"create in a file of rlen 0", [&] { return dmcrerec(NOFILE, &buf); }, -1},
        {"create zero entry", [&] { return dmcrerec(5, &buf); }, -1},
        {"create type 300", [&] { return dmcrerec(300, &buf); }, -1},
        {"read file past list", [&] { return dmread(3, 0, &buf); }, -1},
        {"read file -1", [&] { return dmread(-1, 0, &buf); }, -1},
        {"read file of rlen 0", [&] { return dmread(2, 0, &buf); }, -1},
        {"read past end", [&] { return dmread(1, 3, &buf); }, 0},
        {"write past end", [&] { return dmwrite(1, 4, &buf); }, -1},
        {"seek file of rlen 0", [&] { return int(dmlseek(2, 0, 2)); }, -1},
        {"update bad type", [&] { return dmupdrec(&bad); }, -1},
        {"get bad type", [&] { return dmgetrec(&bad, &buf); }, 0},
        {"delete bad type", [&] { return dmdelrec(&bad); }, -1},
        {"next set 0", [&] { return dmgetnxt(0, &o, &buf); }, 0},
        {"next zero entry", [&] { return dmgetnxt(6, &o, &buf); }, 0},
        {"next slot outside owner", [&] { return dmgetnxt(5, &o, &buf); }, 0},
        {"next owner pointer outside", [&] { return dmgetnxt(7, &o, &buf); }, 0},
        {"next from a member with odd set", [&] { return dmgetnxt(1, &a, &buf); }, 0},
        {"owner with even set", [&] { return dmgetown(2, &a, &buf); }, 0},
        {"last with even set", [&] { return dmgetlst(2, &a, &buf); }, 0},
        {"count with even set", [&] { return dmcount(2, &a); }, -1},
        {"count from a member", [&] { return dmcount(1, &a); }, -1},
        {"remove with even set", [&] { return dmremove(2, &a); }, 0},
        {"remove an owner", [&] { return dmremove(1, &o); }, 0},
        {"remove a loose member", [&] { return dmremove(1, &loose); }, 0},
        {"delete set with even set", [&] { return dmdelset(2, &a, &buf); }, 0},
        {"insert after a member with odd set", [&] { return dminsnxt(1, &a, &b); }, -1},
        {"insert an owner as member", [&] { return dminsnxt(1, &o, &o); }, -1},
        {"insert before a loose member", [&] { return dminsprv(2, &loose, &b); }, -1},
        {"prior of a loose member", [&] { return dmgetprv(2, &loose, &buf); }, 0},
        {"insert with set 0", [&] { return dminsprv(0, &o, &b); }, -1},
    };
    std::string before[3] = {raw(d, 0), raw(d, 1), raw(d, 2)};
    for (const Case &k : cases) EXPECT_EQ(k.call(), k.expect) << k.what;
    for (int f = 0; f < 3; f++) EXPECT_EQ(raw(d, f), before[f]) << "file " << f;
    dmclose();
    /* A closed store has no files at all. */
    EXPECT_EQ(dmcrerec(MEMBER, &buf), -1);
    EXPECT_EQ(dmread(1, 0, &buf), -1);
  });
}

}  // namespace
