/*
** The text-mode application framework in one include: views, groups,
** windows and dialogs, menus and the status line, controls and list boxes,
** the program with its event loop, message boxes and the file and
** change-directory dialogs, over the ncurses or the in-memory backend.
*/
#ifndef QUARVEL_TV_TV_H
#define QUARVEL_TV_TV_H

#include "tv/objects.h"
#include "tv/screen.h"
#include "tv/views.h"
#include "tv/menus.h"
#include "tv/controls.h"
#include "tv/app.h"
#include "tv/stddlg.h"

#endif
