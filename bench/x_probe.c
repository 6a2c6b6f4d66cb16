// What the whole-program benchmarks need of the X display beyond xwininfo: pressing a shortcut in
// a window of the program as a rider's keyboard would (XTest), and timing a window from that press
// until it is shown and until its page is painted on the screen.
//
//   x_probe key <window title> <keys>            e.g. x_probe key Tandrel ctrl+h
//   x_probe open <window title> <keys> <title of the window it opens> [limit ms]
//     prints "shown_ms <n>" and "painted_ms <n>", both from the press
//
// Titles are matched exactly against _NET_WM_NAME (UTF-8). With no window manager, the program's
// windows are the root window's children. "Painted" is the first frame in which the opened window's
// area on the screen differs from what was there before the press in at least a third of a grid of
// sample points and shows at least three colours: a window's first blank fill is one colour, the
// page behind it (the main window) is what was there before.
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kGrid = 24, kMaxColours = 8 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  nanosleep(&t, NULL);
}

static Window find_window(Display* d, const char* title) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Window root = DefaultRootWindow(d), parent, *children = NULL, found = None;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return None;
  for (unsigned i = 0; i < count && found == None; i++) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* value = NULL;
    if (XGetWindowProperty(d, children[i], net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &value) ==
            Success &&
        value != NULL) {
      if (strcmp((const char*)value, title) == 0) found = children[i];
      XFree(value);
    }
  }
  if (children) XFree(children);
  return found;
}

static int viewable(Display* d, Window w) {
  XWindowAttributes a;
  return w != None && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Presses keys such as "ctrl+comma" into the window: focus and pointer on it, then XTest events.
// Answers the time at which the keys went, or -1.
static double press(Display* d, Window w, const char* keys) {
  char text[128];
  snprintf(text, sizeof text, "%s", keys);
  KeyCode codes[8];
  int n = 0;
  for (char* part = strtok(text, "+"); part && n < 8; part = strtok(NULL, "+")) {
    KeySym sym = strcmp(part, "ctrl") == 0 ? XK_Control_L : strcmp(part, "shift") == 0 ? XK_Shift_L : XStringToKeysym(part);
    if (sym == NoSymbol || (codes[n] = XKeysymToKeycode(d, sym)) == 0) {
      fprintf(stderr, "x_probe: unknown key %s\n", part);
      return -1;
    }
    n++;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  XWarpPointer(d, None, w, 0, 0, 0, 0, a.width / 2, a.height / 2);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  sleep_ms(50);  // the toolkit takes the focus before the keys come
  double at = now_ms();
  for (int i = 0; i < n; i++) XTestFakeKeyEvent(d, codes[i], True, CurrentTime);
  for (int i = n - 1; i >= 0; i--) XTestFakeKeyEvent(d, codes[i], False, CurrentTime);
  XSync(d, False);
  return at;
}

// The window's rectangle on the screen, clipped to it.
static int screen_rect(Display* d, Window w, int* x, int* y, int* width, int* height) {
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, w, &a)) return 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, x, y, &child);
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  int x1 = *x < 0 ? 0 : *x, y1 = *y < 0 ? 0 : *y;
  int x2 = *x + a.width > sw ? sw : *x + a.width, y2 = *y + a.height > sh ? sh : *y + a.height;
  *x = x1, *y = y1, *width = x2 - x1, *height = y2 - y1;
  return *width > 0 && *height > 0;
}

static int painted(Display* d, XImage* before, Window w) {
  int x, y, width, height;
  if (!screen_rect(d, w, &x, &y, &width, &height)) return 0;
  XImage* now = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  if (!now) return 0;
  int differ = 0, total = 0, colours = 0;
  unsigned long seen[kMaxColours];
  for (int gy = 0; gy < kGrid; gy++) {
    for (int gx = 0; gx < kGrid; gx++) {
      int px = (gx * 2 + 1) * width / (kGrid * 2), py = (gy * 2 + 1) * height / (kGrid * 2);
      unsigned long pixel = XGetPixel(now, px, py);
      total++;
      if (pixel != XGetPixel(before, x + px, y + py)) differ++;
      int known = 0;
      for (int i = 0; i < colours; i++) known |= seen[i] == pixel;
      if (!known && colours < kMaxColours) seen[colours++] = pixel;
    }
  }
  XDestroyImage(now);
  return differ * 3 >= total && colours >= 3;
}

int main(int argc, char** argv) {
  if (argc < 4 || (strcmp(argv[1], "open") == 0 && argc < 5)) {
    fprintf(stderr, "usage: x_probe key <title> <keys> | open <title> <keys> <opened title> [limit ms]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x_probe: no display\n");
    return 1;
  }
  Window w = find_window(d, argv[2]);
  if (!viewable(d, w)) {
    fprintf(stderr, "x_probe: no viewable window titled %s\n", argv[2]);
    return 1;
  }
  if (strcmp(argv[1], "key") == 0) return press(d, w, argv[3]) < 0 ? 1 : 0;

  const char* opened_title = argv[4];
  double limit = argc > 5 ? atof(argv[5]) : 10000;
  Window opened = find_window(d, opened_title);
  if (viewable(d, opened)) {
    fprintf(stderr, "x_probe: %s is already shown\n", opened_title);
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XImage* before = XGetImage(d, root, 0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)),
                             AllPlanes, ZPixmap);
  double start = press(d, w, argv[3]);
  if (start < 0) return 1;
  double shown = -1;
  while (now_ms() - start < limit) {
    if (shown < 0) {
      opened = find_window(d, opened_title);
      if (viewable(d, opened)) shown = now_ms() - start;
    }
    if (shown >= 0 && painted(d, before, opened)) {
      printf("shown_ms %.1f\npainted_ms %.1f\n", shown, now_ms() - start);
      return 0;
    }
    sleep_ms(1);
  }
  fprintf(stderr, "x_probe: %s was not %s within %.0f ms\n", opened_title, shown < 0 ? "shown" : "painted", limit);
  return 1;
}
