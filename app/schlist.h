/*
** The schema selection dialogs: modeless dialogs in the desktop, each with
** a sorted list of the stored schemas and the buttons of its commands
** (Export Schema: Source, Runtime; Delete Schema: Delete).
**
** The selection is not kept per dialog: focusing an item in any list makes
** it the application-wide schemaSelection. Commands that add or remove a
** schema broadcast the change, and every open dialog keeps its list in
** step.
*/
#ifndef QUARVEL_APP_SCHLIST_H
#define QUARVEL_APP_SCHLIST_H

#include "app/repapp.h"

/* A list of schema items whose focused item is the selection. It owns its
** collection. */
class TSchemaListBox : public TSortedListBox {
public:
  TSchemaListBox(const TRect &bounds, TScrollBar *scrollBar);
  ~TSchemaListBox() override;
  void focusItemNum(int item) override;
};

/* One button slot of a selection dialog; an empty label gives no button. */
struct TListButton {
  const char *label;
  ushort command;
};

class TSchemaListDialog : public TDialog {
public:
  /* w is the list width; the collection goes to the list. */
  TSchemaListDialog(const char *title, int w, TStringCollection *items,
                    const TListButton (&buttons)[4]);
  void handleEvent(TEvent &event) override;
  void close() override;
  /* Takes over the pending list change. */
  virtual void refreshList();

  TSchemaListBox *list;
};

#endif
