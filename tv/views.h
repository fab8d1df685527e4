/*
** Views and groups: the rectangle that draws itself and handles events
** (TView), the view made of views with a focus and a Z order (TGroup), and
** the framed containers built on them: windows, dialogs and the desktop,
** with the frame and the scroll bar. Colours come from named roles that a
** view looks up in the palette of the window it lies in.
*/
#ifndef QUARVEL_TV_VIEWS_H
#define QUARVEL_TV_VIEWS_H

#include "tv/objects.h"
#include "tv/screen.h"

#include <map>
#include <string>
#include <vector>

/* View state flags. */
enum : ushort {
  sfVisible = 0x001,
  sfCursorVis = 0x002,
  sfCursorIns = 0x004, /* input lines: overwrite instead of insert (Ins) */
  sfShadow = 0x008,
  sfActive = 0x010,
  sfSelected = 0x020,
  sfDisabled = 0x040,
  sfModal = 0x080,
  sfDragging = 0x100
};

/* View option flags. ofPreProcess and ofPostProcess views see the focused
** events of their group before and after the focused view. ofCenterX and
** ofCenterY views are centred in their owner on insertion and again
** whenever the owner changes size. */
enum : ushort {
  ofSelectable = 0x001,
  ofTopSelect = 0x002,
  ofFirstClick = 0x004,
  ofFramed = 0x008,
  ofPreProcess = 0x010,
  ofPostProcess = 0x020,
  ofCenterX = 0x100,
  ofCenterY = 0x200,
  ofCentered = 0x300
};

/* How a view follows a change of its owner's size. */
enum : uchar {
  gfGrowLoX = 0x01,
  gfGrowLoY = 0x02,
  gfGrowHiX = 0x04,
  gfGrowHiY = 0x08,
  gfGrowAll = 0x0F
};

enum : ushort { hcNoContext = 0 };

/* Colour roles. Menu, status line and desktop roles are the application's;
** the others come from the palette of the enclosing window. */
enum TColorRole : uchar {
  clBackground,
  clMenuNormal,
  clMenuDisabled,
  clMenuShortcut,
  clMenuSelected,
  clMenuSelDisabled,
  clMenuSelShortcut,
  clFramePassive,
  clFrameActive,
  clFrameIcon,
  clScrollBarPage,
  clScrollBarControls,
  clStaticText,
  clLabelNormal,
  clLabelSelected,
  clLabelShortcut,
  clButtonNormal,
  clButtonDefault,
  clButtonSelected,
  clButtonDisabled,
  clButtonShortcut,
  clButtonShadow,
  clInputNormal,
  clInputSelected,
  clInputArrows,
  clHistoryArrow,
  clHistorySides,
  clListNormal,
  clListFocused,
  clListSelected,
  clListDivider,
  clInfoPane,
  clShadow,
  clRoleCount
};

/* Window palettes. */
enum : uchar { wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2 };

/* The attribute of a role in a window palette; the application's roles
** (menus, status line, desktop) are the same in every palette. */
TColorAttr paletteColor(uchar palette, TColorRole role);

class TGroup;

class TView : public TObject {
public:
  explicit TView(const TRect &bounds);
  ~TView() override;
  void shutDown() override;

  /* -- drawing: draw() fills the view with the write calls; drawView()
  ** shows the change on the screen now. -- */
  virtual void draw();
  void drawView();
  bool exposed() const; /* visible, and every owner too */
  void writeBuf(int x, int y, int w, int h, const TDrawBuffer &b);
  void writeLine(int x, int y, int w, int h, const TDrawBuffer &b);
  void writeChar(int x, int y, char32_t c, TColorAttr attr, int count);
  void writeStr(int x, int y, const char *str, TColorAttr attr);
  virtual TColorAttr getColor(TColorRole role) const;

  /* -- events -- */
  virtual void handleEvent(TEvent &event);
  /* Marks the event handled: what becomes evNothing and infoPtr this. */
  void clearEvent(TEvent &event);
  virtual void getEvent(TEvent &event);
  virtual void putEvent(TEvent &event);
  bool mouseInView(TPoint where) const;
  bool containsMouse(const TEvent &event) const;

  /* -- modal execution and validity -- */
  virtual ushort execute();
  virtual void endModal(ushort command);
  virtual bool valid(ushort command);

  /* -- data records -- */
  virtual ushort dataSize();
  virtual void getData(void *rec);
  virtual void setData(void *rec);

  /* -- state, focus and geometry -- */
  virtual void setState(ushort aState, bool enable);
  bool getState(ushort aState) const { return (state & aState) == aState; }
  /* Selected in its owner and the owner focused, up to the top. */
  bool isFocused() const;
  void select();
  void show();
  void hide();
  virtual void changeBounds(const TRect &bounds);
  void setBounds(const TRect &bounds);
  void locate(const TRect &bounds); /* move or resize and redraw */
  TRect getBounds() const;
  TRect getExtent() const;
  TPoint makeGlobal(TPoint p) const;
  TPoint makeLocal(TPoint p) const;
  void setCursor(int x, int y);
  void showCursor();
  void hideCursor();
  virtual ushort getHelpCtx();

  /* -- commands -- */
  static bool commandEnabled(ushort command);
  static void enableCommands(const TCommandSet &commands);
  static void disableCommands(const TCommandSet &commands);
  static void enableCommand(ushort command);
  static void disableCommand(ushort command);
  static void getCommands(TCommandSet &commands);
  static void setCommands(const TCommandSet &commands);
  /* True once after the enabled set changed; the program broadcasts
  ** cmCommandSetChanged then. */
  static bool takeCommandSetChanged();

  TGroup *owner = nullptr;
  TPoint origin, size, cursor;
  ushort state = sfVisible;
  ushort options = 0;
  uchar growMode = 0;
  ushort helpCtx = hcNoContext;

protected:
  static TCommandSet curCommandSet;
  static bool commandSetChanged;
};

/* Tells a handler whether a view it is working for still exists: a view
** may destroy itself (or its window) from inside the calls it makes, and
** the code that called it must then not touch it again. Guards are made
** on the stack only. */
class TViewGuard {
public:
  explicit TViewGuard(const TView *v);
  ~TViewGuard();
  TViewGuard(const TViewGuard &) = delete;
  TViewGuard &operator=(const TViewGuard &) = delete;
  bool alive() const { return view != nullptr; }
  static void viewGone(const TView *v);

private:
  const TView *view;
  TViewGuard *below;
  static TViewGuard *top;
};

enum selectMode { normalSelect, enterSelect, leaveSelect };
enum phaseType { phFocused, phPreProcess, phPostProcess };

/* A view made of views. Children are kept in insertion order, which is
** also the Z order (the last inserted lies on top) and the Tab order. The
** group owns its children and destroys them with itself. */
class TGroup : public TView {
public:
  explicit TGroup(const TRect &bounds);
  ~TGroup() override;
  void shutDown() override;

  /* Inserts on top; a centred view (ofCentered) is centred first. The
  ** first selectable view, and any ofTopSelect view, becomes current. */
  void insert(TView *p);
  void insertBefore(TView *p, TView *target);
  void remove(TView *p); /* takes p out without destroying it */
  const std::vector<TView *> &children() const { return subviews; }
  TView *first() const { return subviews.empty() ? nullptr : subviews.front(); }
  bool owns(const TView *p) const;

  void draw() override;
  void handleEvent(TEvent &event) override;
  ushort execute() override;
  /* Runs p modally (inserting it if it has no owner) and returns the
  ** command that ended it; the command set is restored afterwards. */
  ushort execView(TView *p);
  void endModal(ushort command) override;
  bool valid(ushort command) override;

  /* Data of the children in insertion order, one after the other. */
  ushort dataSize() override;
  void getData(void *rec) override;
  void setData(void *rec) override;

  void setCurrent(TView *p, selectMode mode);
  bool focusNext(bool backwards);
  void selectNext(bool backwards);
  void makeFirst(TView *p); /* bring p to the top of the Z order */
  /* Where a child asking for bounds r goes, on insertion and after a
  ** change of size (centring done): r itself here. */
  virtual TRect fitted(const TView *p, TRect r) const;
  void changeBounds(const TRect &bounds) override;
  void redraw();

  TView *current = nullptr;
  phaseType phase = phFocused;
  ushort endState = 0;

private:
  bool sendTo(TView *p, TEvent &event);
  /* fitted(p, wanted), with wanted remembered while the two differ. */
  TRect placeFor(const TView *p, const TRect &wanted);
  std::vector<TView *> subviews;
  /* A child that fitted() moved: the place it asked for and the one it
  ** got. While it stays where it was put, a later change of size starts
  ** from the place it asked for, so that a window moved in by a smaller
  ** screen goes back once the screen is large enough again. */
  struct Fitting {
    TRect wanted, placed;
  };
  std::map<const TView *, Fitting> fittings;
};

class TWindow;

/* The border of a window: title, close icon, double line when active. */
class TFrame : public TView {
public:
  explicit TFrame(const TRect &bounds);
  void draw() override;
  void handleEvent(TEvent &event) override;
};

/* A vertical (width 1) or horizontal scroll bar. A change of value is
** broadcast to the owner as cmScrollBarChanged with the bar as infoPtr. */
class TScrollBar : public TView {
public:
  explicit TScrollBar(const TRect &bounds);
  void draw() override;
  void handleEvent(TEvent &event) override;
  void setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
  void setRange(int aMin, int aMax);
  void setStep(int aPgStep, int aArStep);
  void setValue(int aValue);
  bool vertical() const { return size.x == 1; }

  int value = 0, minVal = 0, maxVal = 0, pgStep = 1, arStep = 1;

private:
  int indicatorPos() const;
};

/* Window flags. */
enum : uchar { wfMove = 0x01, wfGrow = 0x02, wfClose = 0x04, wfZoom = 0x08 };

class TWindow : public TGroup {
public:
  TWindow(const TRect &bounds, const char *aTitle, short aNumber);
  ~TWindow() override;
  /* Closes the window when valid(cmClose): takes it out of its owner and
  ** destroys it. */
  virtual void close();
  virtual const char *getTitle(short maxSize);
  void handleEvent(TEvent &event) override;
  TColorAttr getColor(TColorRole role) const override;
  TScrollBar *standardScrollBar(bool vertical);

  uchar flags = wfMove | wfClose;
  short number = 0;
  uchar palette = wpBlueWindow;
  std::string title;
  TFrame *frame = nullptr;
};

/* A grey window for controls. Esc cancels, Enter presses the default
** button; cmOK, cmCancel, cmYes and cmNo end it when it runs modally. */
class TDialog : public TWindow {
public:
  TDialog(const TRect &bounds, const char *aTitle);
  void handleEvent(TEvent &event) override;
  bool valid(ushort command) override;
};

/* The desktop's patterned backdrop. */
class TBackground : public TView {
public:
  TBackground(const TRect &bounds, char32_t aPattern);
  void draw() override;
  char32_t pattern;
};

/* The area between the menu bar and the status line that holds windows.
** When it changes size, windows move back in so that they stay whole on
** it, or at least show their top left corner when they are too big. */
/* The desktop keeps each window's top left corner on it, when a window is
** opened and when the screen changes size, so that nothing taking keys
** lies out of sight. */
class TDeskTop : public TGroup {
public:
  explicit TDeskTop(const TRect &bounds);
  void handleEvent(TEvent &event) override;
  TRect fitted(const TView *p, TRect r) const override;
  static TBackground *initBackground(TRect r);
  TBackground *background = nullptr;
};

#endif
