/*
** TGroup: a view made of views. It keeps them in insertion order (which
** is the Z order, the last on top, and the Tab order), knows which one is
** current, routes events to them (keys and commands along the focus with
** pre- and post-processing views around it, clicks to the view under the
** mouse, broadcasts to all) and runs modal loops.
*/
#include "tv/app.h"

#include <algorithm>

TGroup::TGroup(const TRect &bounds) : TView(bounds) {}

TGroup::~TGroup() {
  current = nullptr;
  while (!subviews.empty()) {
    TView *p = subviews.back();
    subviews.pop_back();
    p->owner = nullptr;
    delete p;
  }
}

void TGroup::shutDown() {
  current = nullptr;
  while (!subviews.empty()) {
    TView *p = subviews.back();
    subviews.pop_back();
    p->owner = nullptr;
    TObject::destroy(p);
  }
  TView::shutDown();
}

static bool selectableNow(const TView *p) {
  return (p->options & ofSelectable) && (p->state & sfVisible) && !(p->state & sfDisabled);
}

void TGroup::insert(TView *p) { insertBefore(p, nullptr); }

/* r moved to the middle of an owner of size `in` along the axes that p's
** ofCenterX and ofCenterY ask for. */
static TRect centredIn(const TView *p, TRect r, TPoint in) {
  TPoint s = r.b - r.a;
  if (p->options & ofCenterX)
    r.a.x = (in.x - s.x) / 2;
  if (p->options & ofCenterY)
    r.a.y = (in.y - s.y) / 2;
  r.b = r.a + s;
  return r;
}

void TGroup::insertBefore(TView *p, TView *target) {
  if (!p)
    return;
  if (p->owner)
    p->owner->remove(p);
  p->setBounds(placeFor(p, centredIn(p, p->getBounds(), size)));
  auto at = std::find(subviews.begin(), subviews.end(), target);
  subviews.insert(at, p);
  p->owner = this;
  if (selectableNow(p) && (!current || (p->options & ofTopSelect)))
    setCurrent(p, normalSelect);
}

/* When the current view goes, the topmost selectable one left takes over,
** so closing a window activates the one below it. */
void TGroup::remove(TView *p) {
  auto it = std::find(subviews.begin(), subviews.end(), p);
  if (it == subviews.end())
    return;
  subviews.erase(it);
  fittings.erase(p);
  p->owner = nullptr;
  if (current == p) {
    p->setState(sfSelected, false);
    current = nullptr;
    for (auto r = subviews.rbegin(); r != subviews.rend(); ++r)
      if (selectableNow(*r)) {
        setCurrent(*r, normalSelect);
        break;
      }
  }
}

bool TGroup::owns(const TView *p) const {
  return std::find(subviews.begin(), subviews.end(), p) != subviews.end();
}

void TGroup::draw() {
  TProgram *app = TProgram::application;
  if (!app)
    return;
  TRect clip = app->clipRect;
  for (TView *p : subviews)
    if (p->state & sfVisible)
      app->paintView(p, clip);
}

/* Hands the event to p unless it was handled already or p has left the
** group meanwhile (a handler may close views); disabled views get no
** input. */
bool TGroup::sendTo(TView *p, TEvent &event) {
  if (event.what == evNothing || !owns(p))
    return false;
  if ((p->state & sfDisabled) && (event.what & (evMouse | evKeyboard)))
    return false;
  p->handleEvent(event);
  return true;
}

/* A child may close its own window, or this group, while it handles the
** event: the lists are copies, a view that left is skipped before it is
** touched, and nothing more happens once this group is gone. */
void TGroup::handleEvent(TEvent &event) {
  TViewGuard self(this);
  TView::handleEvent(event);
  if (event.what & (evKeyboard | evCommand)) {
    std::vector<TView *> list = subviews;
    phase = phPreProcess;
    for (TView *p : list)
      if (owns(p) && (p->options & ofPreProcess) && sendTo(p, event) && !self.alive())
        return;
    phase = phFocused;
    if (current && sendTo(current, event) && !self.alive())
      return;
    phase = phPostProcess;
    for (TView *p : list)
      if (owns(p) && (p->options & ofPostProcess) && sendTo(p, event) && !self.alive())
        return;
    phase = phFocused;
  } else if (event.what & evBroadcast) {
    std::vector<TView *> list = subviews;
    for (TView *p : list)
      if (sendTo(p, event) && !self.alive())
        return;
  } else if (event.what & evMouse) {
    for (auto r = subviews.rbegin(); r != subviews.rend(); ++r)
      if ((*r)->containsMouse(event)) {
        sendTo(*r, event);
        break;
      }
  }
}

ushort TGroup::execute() {
  TProgram *app = TProgram::application;
  if (app)
    app->loopDepth++;
  do {
    endState = 0;
    do {
      TEvent e;
      getEvent(e);
      handleEvent(e);
    } while (endState == 0);
  } while (!valid(endState));
  if (app)
    app->loopDepth--;
  return endState;
}

ushort TGroup::execView(TView *p) {
  if (!p)
    return cmCancel;
  ushort saveOptions = p->options;
  TGroup *saveOwner = p->owner;
  TView *saveCurrent = current;
  p->options &= ~ofSelectable;
  p->setState(sfModal, true);
  if (!saveOwner)
    insert(p);
  setCurrent(p, enterSelect);
  ushort result = p->execute();
  if (!saveOwner)
    remove(p);
  if (saveCurrent != p && owns(saveCurrent))
    setCurrent(saveCurrent, leaveSelect);
  p->setState(sfModal, false);
  p->options = saveOptions;
  return result;
}

void TGroup::endModal(ushort command) {
  if (state & sfModal)
    endState = command;
  else
    TView::endModal(command);
}

bool TGroup::valid(ushort command) {
  if (command == cmReleasedFocus)
    return !current || current->valid(command);
  for (TView *p : subviews)
    if (!p->valid(command))
      return false;
  return true;
}

ushort TGroup::dataSize() {
  ushort n = 0;
  for (TView *p : subviews)
    n += p->dataSize();
  return n;
}

void TGroup::getData(void *rec) {
  char *at = static_cast<char *>(rec);
  for (TView *p : subviews) {
    p->getData(at);
    at += p->dataSize();
  }
}

void TGroup::setData(void *rec) {
  char *at = static_cast<char *>(rec);
  for (TView *p : subviews) {
    p->setData(at);
    at += p->dataSize();
  }
}

void TGroup::setCurrent(TView *p, selectMode) {
  if (current == p)
    return;
  if (current)
    current->setState(sfSelected, false);
  current = p;
  if (p)
    p->setState(sfSelected, true);
}

bool TGroup::focusNext(bool backwards) {
  int n = (int)subviews.size();
  if (n == 0)
    return false;
  auto it = std::find(subviews.begin(), subviews.end(), current);
  int start = it == subviews.end() ? (backwards ? 0 : n - 1) : (int)(it - subviews.begin());
  for (int step = 1; step <= n; step++) {
    int i = ((start + (backwards ? -step : step)) % n + n) % n;
    TView *p = subviews[i];
    if (selectableNow(p)) {
      if (p != current && current && !current->valid(cmReleasedFocus))
        return false;
      setCurrent(p, normalSelect);
      return true;
    }
  }
  return false;
}

/* For windows, which come to the top when selected: forwards picks the
** bottom one, backwards sends the current one to the bottom. */
void TGroup::selectNext(bool backwards) {
  if (!backwards) {
    for (TView *p : subviews)
      if (selectableNow(p) && p != current) {
        p->select();
        return;
      }
    return;
  }
  if (!current)
    return;
  TView *c = current;
  subviews.erase(std::find(subviews.begin(), subviews.end(), c));
  subviews.insert(subviews.begin(), c);
  for (auto r = subviews.rbegin(); r != subviews.rend(); ++r)
    if (selectableNow(*r)) {
      setCurrent(*r, normalSelect);
      return;
    }
}

void TGroup::makeFirst(TView *p) {
  auto it = std::find(subviews.begin(), subviews.end(), p);
  if (it == subviews.end())
    return;
  subviews.erase(it);
  subviews.push_back(p);
}

void TGroup::changeBounds(const TRect &bounds) {
  TPoint d = (bounds.b - bounds.a) - size;
  setBounds(bounds);
  for (TView *p : subviews) {
    TRect r = p->getBounds();
    auto f = fittings.find(p);
    if (f != fittings.end() && f->second.placed == r)
      r = f->second.wanted;
    if (p->growMode & gfGrowLoX)
      r.a.x += d.x;
    if (p->growMode & gfGrowHiX)
      r.b.x += d.x;
    if (p->growMode & gfGrowLoY)
      r.a.y += d.y;
    if (p->growMode & gfGrowHiY)
      r.b.y += d.y;
    p->changeBounds(placeFor(p, centredIn(p, r, size)));
  }
}

TRect TGroup::placeFor(const TView *p, const TRect &wanted) {
  TRect placed = fitted(p, wanted);
  if (placed == wanted)
    fittings.erase(p);
  else
    fittings[p] = {wanted, placed};
  return placed;
}

TRect TGroup::fitted(const TView *, TRect r) const { return r; }

void TGroup::redraw() { drawView(); }
