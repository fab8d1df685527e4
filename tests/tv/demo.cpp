/*
** A small program on the framework, for trying it by hand and for the
** test that runs it in a real terminal: a menu bar, a status line, a
** modeless dialog with a sorted list and buttons, message boxes, and the
** file and change-directory dialogs.
*/
#include "tv/tv.h"

#include <cstring>

enum {
    cmOpenFile = 100, cmChDir = 101, cmShowList = 102, cmAskBox = 103,
    cmInfoBox = 104, cmNeverOn = 105, cmListPick = 110, cmListDrop = 111
};

static TStringCollection *makeNames()
{
    TStringCollection *c = new TStringCollection(10, 5);
    for (const char *s : {"Sales - 1", "Orders - 2", "Parts - 3", "Stock - 4",
                          "Accounts - 5", "People - 6", "Payroll - 7",
                          "Suppliers - 8", "Invoices - 9", "Ledger - 10",
                          "Budget - 11", "Assets - 12"})
        c->insert(newStr(s));
    return c;
}

class TDemoApp : public TApplication {
public:
    TDemoApp() : TApplication(&TDemoApp::initStatusLine, &TDemoApp::initMenuBar,
                              &TDemoApp::initDeskTop)
    {
        disableCommand(cmNeverOn);
    }

    static TMenuBar *initMenuBar(TRect r)
    {
        r.b.y = r.a.y + 1;
        return new TMenuBar(r,
            *new TSubMenu("~F~ile", kbAltF) +
                *new TMenuItem("~O~pen...", cmOpenFile, kbNoKey) +
                *new TMenuItem("~C~hange dir...", cmChDir, kbNoKey) +
                newLine() +
                *new TMenuItem("~N~ever enabled", cmNeverOn, kbNoKey) +
                newLine() +
                *new TMenuItem("E~x~it", cmQuit, kbAltX, hcNoContext, "Alt-X") +
            *new TSubMenu("~W~indow", kbAltW) +
                *new TMenuItem("~L~ist dialog", cmShowList, kbNoKey) +
                *new TMenuItem("~Q~uestion", cmAskBox, kbNoKey) +
                *new TMenuItem("~I~nformation", cmInfoBox, kbNoKey));
    }

    void handleEvent(TEvent &event) override
    {
        TApplication::handleEvent(event);
        if (event.what != evCommand)
            return;
        switch (event.message.command) {
        case cmOpenFile: openFile(); break;
        case cmChDir: changeDir(); break;
        case cmShowList: showList(); break;
        case cmAskBox: ask(); break;
        case cmInfoBox:
            messageBox("\003A centred line\nand one on the left", mfInformation | mfOKButton);
            break;
        default: return;
        }
        clearEvent(event);
    }

private:
    void openFile()
    {
        char name[80] = "*.*";
        TView *d = validView(new TFileDialog("*.*", "Open a file", "~N~ame",
                                             fdOpenButton, 1));
        if (!d)
            return;
        d->setData(name);
        ushort r = deskTop->execView(d);
        if (r != cmCancel)
            d->getData(name);
        TObject::destroy(d);
        if (r != cmCancel)
            messageBox(mfInformation | mfOKButton, "\003You chose\n\003'%s'", name);
    }

    void changeDir()
    {
        TView *d = validView(new TChDirDialog(0, 2));
        if (d) {
            deskTop->execView(d);
            TObject::destroy(d);
        }
    }

    void showList()
    {
        TDialog *d = new TDialog(TRect(2, 1, 45, 14), "Names");
        TScrollBar *sb = new TScrollBar(TRect(27, 3, 28, 11));
        d->insert(sb);
        list = new TSortedListBox(TRect(2, 3, 27, 11), 1, sb);
        d->insert(list);
        d->insert(new TLabel(TRect(2, 2, 12, 3), "~I~tems", list));
        d->insert(new TButton(TRect(29, 3, 41, 5), "~P~ick", cmListPick, bfNormal));
        d->insert(new TButton(TRect(29, 5, 41, 7), "~D~rop", cmListDrop, bfNormal));
        list->newList(makeNames());
        if (validView(d))
            deskTop->insert(d);
    }

    void ask()
    {
        ushort r = messageBox("\003Do you like it?", mfConfirmation | mfYesNoCancel);
        messageBox(mfInformation | mfOKButton, "\003You answered %s",
                   r == cmYes ? "Yes" : r == cmNo ? "No" : "Cancel");
    }

    TSortedListBox *list = nullptr;
};

int main()
{
    TDemoApp app;
    app.run();
    return 0;
}
