/*
** Runtime schema files whose every line fits its table, but which no clean
** compilation writes: a file name with a directory in it, a type that is
** none, counts and numbers that disagree with the lines, references to
** tables and columns that are not there, physical lines out of their
** places or with words the language lacks. Each is one fault in a schema
** that imports as it is; the front ends' tests refuse every one of them,
** with its line and what is wrong, and store nothing.
*/
#ifndef QUARVEL_TESTS_SUPPORT_FAULTY_SCHEMAS_H
#define QUARVEL_TESTS_SUPPORT_FAULTY_SCHEMAS_H

#include <cstring>
#include <string>
#include <vector>

/* Two tables and a relationship between them, as the compiler writes it. */
inline const std::vector<std::string> &soundSchemaLines() {
  static const std::vector<std::string> lines = {
      "SCHR;F;F;;",
      "TBLR;A;2;1;A;;",
      "COLR;1;1;0;AK;N;;",
      "COLR;2;0;0;AN;A20;;",
      "TBLR;B;2;1;B;;",
      "COLR;1;1;0;BK;N;;",
      "COLR;2;0;0;AK;N;;",
      "RELR;AB;A;B;0;om;;",
      "KEYR;1;2;",
  };
  return lines;
}

struct FaultySchema {
  const char *name;
  int line;           /* the line replaced, from 1; 0: the lines after SCHR dropped */
  const char *text;   /* what stands there instead */
  const char *fault;  /* the refusal: "line N: TAG Column: what is wrong" */
  bool added = false; /* text is a line of its own after line, which stays */
};

inline const std::vector<FaultySchema> &faultySchemas() {
  static const std::vector<FaultySchema> cases = {
      {"DirectoryInFileName", 1, "SCHR;F;../../escaped;;",
       "line 1: SCHR FileName: '../../escaped' is not a plain file name"},
      {"BackslashInFileName", 1, "SCHR;F;sub\\F;;",
       "line 1: SCHR FileName: 'sub\\F' is not a plain file name"},
      {"DriveInFileName", 1, "SCHR;F;C:F;;",
       "line 1: SCHR FileName: 'C:F' is not a plain file name"},
      {"ParentAsFileName", 1, "SCHR;F;..;;",
       "line 1: SCHR FileName: '..' is not a plain file name"},
      {"NoTables", 0, "", "line 1: SCHR: a schema without tables"},
      {"ColumnCountAboveItsLines", 2, "TBLR;A;7;1;A;;",
       "line 2: TBLR ColCnt: table A says 7 columns, 2 COLR lines follow"},
      {"KeyCountBelowItsColumns", 5, "TBLR;B;2;0;B;;",
       "line 5: TBLR KeyCnt: table B says 0 key columns, 1 column has a key position"},
      {"NegativeColumnNumber", 4, "COLR;-1;0;0;AN;A20;;",
       "line 4: COLR ColID: column number -1 is not one of 1 to 2 once each"},
      {"ColumnNumberTwice", 4, "COLR;1;0;0;AN;A20;;",
       "line 4: COLR ColID: column number 1 is not one of 1 to 2 once each"},
      {"KeyPositionAboveTheKeyCount", 3, "COLR;1;2;0;AK;N;;",
       "line 3: COLR KeyID: key position 2 is not one of 1 to 1 once each"},
      {"NegativeTransferNumber", 4, "COLR;2;0;-3;AN;A20;;",
       "line 4: COLR DataID: transfer number -3 is below 0"},
      {"TypeX9", 4, "COLR;2;0;0;AN;X9;;",
       "line 4: COLR DataType: 'X9' is not a data type (A and a length, N or D)"},
      {"AlphaOfLengthZero", 4, "COLR;2;0;0;AN;A0;;",
       "line 4: COLR DataType: 'A0' is not a data type (A and a length, N or D)"},
      {"RelationshipToAMissingTable", 8, "RELR;AB;A;NOPE;0;om;;",
       "line 8: RELR C_TblName: no table 'NOPE' in the schema"},
      {"RelationshipFromAMissingTable", 8, "RELR;AB;NOPE;B;0;om;;",
       "line 8: RELR P_TblName: no table 'NOPE' in the schema"},
      {"UnknownRelationshipType", 8, "RELR;AB;A;B;0;xx;;",
       "line 8: RELR RelType: 'xx' is not a relationship type (om, oo or mm)"},
      {"KeyPairToNoColumns", 9, "KEYR;77;88;", "line 9: KEYR P_KeyID: table A has no column 77"},
      {"KeyPairToNoChildColumn", 9, "KEYR;1;88;", "line 9: KEYR C_KeyID: table B has no column 88"},
      /* The physical layer's lines. */
      {"TableNameAfterTheColumns", 3, "TBLP;a_table;", "line 4: TBLP: no TBLR line right before it", true},
      {"ColumnFactsWithoutTheirColumn", 2, "COLP;ak;0;;", "line 3: COLP: no COLR line right before it", true},
      {"TypeWithoutItsColumn", 2, "COLT;SQL;int;", "line 3: COLT: no COLR or COLP line right before it",
       true},
      {"NotNullNeitherZeroNorOne", 3, "COLP;;yes;;", "line 4: COLP NotNull: 'yes' is not 0 to 5", true},
      {"UnknownDialect", 3, "COLT;MYSQL;int;",
       "line 4: COLT Dialect: 'MYSQL' is not a dialect (SQL, PG or SQLITE)", true},
      {"SecondTypeOfADialect", 3, "COLT;PG;int;\r\nCOLT;PG;bigint;",
       "line 5: COLT Dialect: a second PG type for the column", true},
      {"IndexOnAColumnTheTableLacks", 4, "IDXR;1;UC;;AK BK;;;",
       "line 5: IDXR IdxColumns: table A has no column 'BK'", true},
      {"IndexColumnsTwoBlanksApart", 4, "IDXR;1;IX;;AK  AN;;;",
       "line 5: IDXR IdxColumns: 'AK  AN' is not column names one blank apart", true},
      {"UnknownIndexKind", 4, "IDXR;1;UX;;AK;;;",
       "line 5: IDXR IdxKind: 'UX' is not an index kind (UC, UI or IX)", true},
      {"IndexNumberOutOfOrder", 4, "IDXR;2;IX;;AK;;;",
       "line 5: IDXR IdxSeq: index number '2' is not 1, the next", true},
      {"CheckBeforeTheColumns", 2, "CHKR;1;;ak > 0;", "line 3: CHKR: not after a table's columns and indexes",
       true},
      {"CheckNumberOutOfOrder", 4, "CHKR;0;;ak > 0;", "line 5: CHKR ChkSeq: check number '0' is not 1, the next",
       true},
      {"UnknownAction", 8, "RELP;;DROP;;", "line 9: RELP OnDelete: 'DROP' is not a foreign-key action", true},
      {"ContinuationOfACheckTheTableLacks", 4, "CHKR;1;;ak > 0;\r\nTXTC;CHKR;2;more;",
       "line 6: TXTC LineTag: table A has no 'CHKR 2' line to continue", true},
      {"ContinuationOfAColumnWithoutFacts", 4, "TXTC;COLP;1;more;",
       "line 5: TXTC LineTag: table A has no 'COLP 1' line to continue", true},
      {"EmptyContinuation", 4, "CHKR;1;;ak > 0;\r\nTXTC;CHKR;1;;", "line 6: TXTC Part: an empty continuation", true},
      {"ContinuationBeforeTheColumns", 2, "TXTC;CHKR;1;more;",
       "line 3: TXTC: not after a table's columns, indexes and checks", true},
  };
  return cases;
}

/* The lines of a faulty schema, each ended by end. */
inline std::string faultySchemaText(const FaultySchema &c, const char *end = "\r\n") {
  std::vector<std::string> lines = soundSchemaLines();
  if (c.line == 0) lines.resize(1);
  else if (c.added) lines.insert(lines.begin() + c.line, c.text);
  else lines[static_cast<size_t>(c.line - 1)] = c.text;
  std::string text;
  for (const std::string &l : lines) {
    /* A text of two lines takes the line end of the others. */
    std::string line = l;
    for (std::size_t at = 0; (at = line.find("\r\n", at)) != std::string::npos; at += std::strlen(end))
      line.replace(at, 2, end);
    text += line + end;
  }
  return text;
}

#endif
