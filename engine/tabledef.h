/*
** A table set described as plain data: each table's name, its columns
** with the engine's type texts and how many lead the key, and the
** relationships between the tables with the columns each one carries
** from parent to child. The manager fills it from its catalog for an
** engine that makes the tables whole, constraints and all, as a
** database server does.
*/
#ifndef QUARVEL_ENGINE_TABLEDEF_H
#define QUARVEL_ENGINE_TABLEDEF_H

#include <string>
#include <utility>
#include <vector>

struct ColumnDef {
  std::string name;
  std::string type; /* the engine's type text: A<n>, N, $, S, D */
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  int keys = 0; /* the first keys columns are the primary key */
};

struct RelationDef {
  std::string name, parent, child;
  /* Column positions from 1: (parent key column, receiving child column). */
  std::vector<std::pair<int, int>> pairs;
};

struct TableSetDef {
  std::vector<TableDef> tables;
  std::vector<RelationDef> relations;
};

#endif
