/*
** The schema selection dialogs (see schlist.h): opening one with a fresh
** list of the Schema table, the focus that sets schemaSelection, and the
** broadcasts that keep open lists in step (110 added, 112 removed), find
** an open dialog by its title (124) and close them all (125).
**
** Dialogs open at the right of the desktop, each further one a column
** further left and a row lower, so that none hides another completely.
*/
#include "app/schlist.h"

#include <algorithm>
#include <cstring>
#include <new>

TSchemaListBox::TSchemaListBox(const TRect &bounds, TScrollBar *scrollBar)
    : TSortedListBox(bounds, 1, scrollBar) {}

TSchemaListBox::~TSchemaListBox() {
  delete items;
}

void TSchemaListBox::focusItemNum(int item) {
  if (item < 0) item = 0;
  if (item >= range) item = std::max(range - 1, 0);
  if (range > 0) getText(schemaSelection, item, selectionSize - 1);
  TSortedListBox::focusItemNum(item);
}

/* w + 18 columns by 13 rows, near the desktop's right edge. */
static TRect dialogPlace(int w) {
  int left = TProgram::deskTop->size.x - (w + 18) - dialogCascade;
  int top = dialogCascade + 1;
  return TRect(left, top, left + w + 18, top + 13);
}

TSchemaListDialog::TSchemaListDialog(const char *title, int w, TStringCollection *items,
                                     const TListButton (&buttons)[4])
    : TDialog(dialogPlace(w), title) {
  dialogCascade++;
  TScrollBar *bar = new TScrollBar(TRect(w + 2, 3, w + 3, 11));
  insert(bar);
  list = new TSchemaListBox(TRect(2, 3, w + 2, 11), bar);
  list->newList(items);   /* focuses the first item, the selection */
  insert(list);
  insert(new TLabel(TRect(2, 2, 12, 3), "~I~tems", list));
  for (int k = 1; k <= 4; k++) {
    const TListButton &b = buttons[k - 1];
    if (*b.label)
      insert(new TButton(TRect(w + 4, 1 + 2 * k, w + 16, 3 + 2 * k), b.label, b.command,
                         bfNormal));
  }
  if (items->getCount() == 0) schemaSelection[0] = '\0';
}

void TSchemaListDialog::handleEvent(TEvent &event) {
  if (event.what == evKeyDown && event.keyDown.keyCode == kbEsc) {
    clearEvent(event);
    close();
    return;
  }
  /* A command may end with this dialog gone: a rollback closes every
  ** selection dialog, this one included. */
  TViewGuard self(this);
  TDialog::handleEvent(event);
  if (!self.alive()) return;
  if (event.what == evCommand) {
    if (dispatchCommand(event.message.command) == 1) {
      if (self.alive())
        clearEvent(event);
      else
        event.what = evNothing;
    }
  } else if (event.what == evBroadcast) {
    switch (event.message.command) {
    case cmImportSchema:
    case cmDeleteSchema:
      refreshList();
      break;
    case cmFindListDialog:
      if (event.message.infoPtr && title == static_cast<const char *>(event.message.infoPtr))
        clearEvent(event);
      break;
    case cmCloseListDialogs:
      close();
      break;
    }
  }
}

void TSchemaListDialog::close() {
  dialogCascade--;
  destroy(this);
}

void TSchemaListDialog::refreshList() {
  if (!listChangePending) return;
  TStringCollection *items = list->list();
  if (listChangeKind == listRemoved)
    items->free(schemaSelection);
  else if (listChangeKind == listAdded)
    items->insert(newStr(schemaSelection));
  list->setRange(items->getCount());
  list->drawView();
}

/* Opens the dialog of this title unless one is open already. */
static void openSelectionDialog(const char *title, const TListButton (&buttons)[4]) {
  if (message(TProgram::deskTop, evBroadcast, cmFindListDialog,
              const_cast<char *>(title)) != nullptr)
    return;
  TStringCollection *items = new (std::nothrow) TStringCollection(10, 5);
  if (items == nullptr) {
    TProgram::application->outOfMemory();
    return;
  }
  int width = 0;
  if (dbm_open("Schema", &schemaUsage)) {
    while (dbm_find(&schemaUsage)) {
      char name[256], id[256], item[selectionSize];
      snprintf(item, sizeof item, "%s - %s", dbm_get(&schemaUsage, "SchName", name),
               dbm_get(&schemaUsage, "SchID", id));
      width = std::max(width, int(strlen(item)) + 2);
      items->insert(newStr(item));
    }
    dbm_close(&schemaUsage);
  }
  width = std::min(width, 60);
  listChangePending = 0;
  TView *dialog = TProgram::application->validView(
      new TSchemaListDialog(title, std::max(width, 25), items, buttons));
  if (dialog)
    TProgram::deskTop->insert(dialog);
  else
    dialogCascade--;   /* refused without close(): give its place back */
}

void openExportDialog() {
  static const TListButton buttons[4] = {
      {"~S~ource", cmExportSource}, {"~R~untime", cmExportRuntime}, {"", 100}, {"", 100}};
  openSelectionDialog("Export Schema", buttons);
}

void openDeleteDialog() {
  static const TListButton buttons[4] = {
      {"~D~elete", cmDeleteSelected}, {"", 100}, {"", 100}, {"", 100}};
  openSelectionDialog("Delete Schema", buttons);
}
