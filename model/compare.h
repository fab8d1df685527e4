/*
** The differences between two models, as lines a person reads at once:
** "+ table PAYMENT", "- column ITEM.FAX", "~ column CUSTOMER.NAME type
** A40 -> A60", "+ relationship ORDPAY ORDERS -> PAYMENT", and for the
** physical layer "~ column ITEM.ID sql types none -> PG \"bigint\"",
** "+ index ix_city (CITY ZIP) on CUSTOMER", "- check (n > 0) on ITEM".
**
** Tables and columns are matched by their full names, else by the name
** their text records as the one they had in a database they were read
** from ("name ORIGINAL"), otherwise by name; relationships by name. Key pairs are
** compared by the names of their columns, so a column inserted in front
** of a key changes nothing that matters. Nothing is said of what is equal.
*/
#ifndef QUARVEL_MODEL_COMPARE_H
#define QUARVEL_MODEL_COMPARE_H

#include <string>
#include <vector>

#include "model/model.h"

/* What changes from a to b, in a stable order: the tables of a in their
** order (removed, or what changed in them and in their columns), then the
** tables only b has in b's order, then the relationships the same way. */
std::vector<std::string> model_compare(const Model &a, const Model &b);

/* The name a table or column had in the database it was read from, as
** its text records it ("name ORIGINAL", alone or before ", "), or else
** name itself. */
std::string model_original_name(const std::string &name, const std::string &text);

/* The column of t named name; nullptr when there is none. */
const ModelColumn *model_column_named(const ModelTable &t, const std::string &name);

/* Types compare without regard to letter case: "a30" and "A30" are the
** same type written two ways. */
bool model_same_type(const std::string &a, const std::string &b);

#endif
