/*
** Shared set-up of the engine tests: each test runs in a fresh temporary
** directory with the engine started, since tables live in the current
** directory. Helpers build small tables and read rows back as text.
*/
#ifndef QUARVEL_TESTS_ENGINE_FIXTURE_H
#define QUARVEL_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pxengine.h"

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir;

private:
  std::string home;
};

/* Field name and type text. */
struct Col {
  const char *name, *type;
};

/* Create a table and key it on its first keys fields (none when 0). */
void make_table(const char *name, const std::vector<Col> &cols, int keys);

/* Open a table with one record buffer. */
struct Open {
  TABLEHANDLE t = 0;
  RECORDHANDLE r = 0;
  explicit Open(const char *name);
  ~Open();
  void close();
};

/* Put one field from text by its kind: alpha as is, short and number from
** decimal text, date from "m/d/y"; "" puts a blank. */
void put_text(RECORDHANDLE r, FIELDNUMBER f, char kind, const std::string &text);
/* The field as text in the same form; "" for a blank. */
std::string get_text(RECORDHANDLE r, FIELDNUMBER f, char kind);

/* Insert one row of texts, kinds as in put_text; the insert's code. */
PXCODE insert_row(const Open &o, const std::string &kinds, const std::vector<std::string> &row);
/* Every row of the table in order, each field joined by "|". */
std::vector<std::string> all_rows(const Open &o, const std::string &kinds);
/* The current record as one "|"-joined text. */
std::string current_row(const Open &o, const std::string &kinds);

#endif
