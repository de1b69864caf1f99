/*
    SDL - Simple DirectMedia Layer
    Video driver for a 2D canvas of a web page (WebAssembly, Emscripten).

    The screen surface is an ordinary software surface in SDL's memory, so
    every blit, fill and lock behaves as on any other software display: only
    presenting and input are the page's. The page names its canvas as
    Module.canvas (Emscripten's convention); the driver sizes it to the video
    mode and never scales it itself (the page does that with CSS).

    Presenting: each updated rectangle's 16-bit pixels are copied as they
    are (a typed-array copy, no work a pixel) into the driver's copy of the
    screen, and the rectangles are gathered into one. The browser shows a
    new picture at most once a display frame, and a game that presents
    faster (the desktop's pass is some 6 ms, a display frame 16.7) would
    otherwise widen and put pictures that nobody sees: so the gathered
    rectangle is widened to the canvas's 8-bit RGBA by plain shifts
    (r << 3, g << 2, b << 3, as SDL's X11 driver does on a 24-bit server)
    and put with putImageData once, just before the browser paints
    (requestAnimationFrame), and only where it differs from what the
    canvas shows. What the canvas holds then is the last frame
    presented, pixel for pixel. Whoever reads the canvas between two paints
    (a test holding the program, see SDL_Delay in src/timer/emscripten; the
    end of the program) calls Module.canvasDriver.flush() first, which puts
    what is pending at once. Only 16-bit modes are offered; SDL converts
    other depths through its shadow surface.

    Input: listeners on the canvas (and on the window, for a mouse button
    let go beside the canvas and for the page losing the focus or being
    hidden, when every key held comes up) queue the page's events; CANVAS_PumpEvents
    (SDL_PumpEvents, SDL_PollEvent) hands them to SDL's queue in order.
    Pointer positions are mapped back from the canvas's size on the page to
    its pixels, whatever the page's scale. A finger or a pen on the canvas is
    the handheld's stylus: button 1 down where it lands, motion while it
    moves, button 1 up where it leaves. Only the first contact counts, as on
    a single-touch screen; the browser's mouse events made up from a touch
    are dropped, or every tap would arrive twice. Keys carry SDL's key symbols, and
    SDL itself keeps the modifier state from the modifier keys' own events.
    Keys that reach the game do not also reach the page (no scrolling on
    the arrows, no copying on Control+C), except F1-F12, so that reloading,
    full screen and the developer tools keep their keys. The browser's key
    repeat is dropped, as SDL drops X11's unless SDL_EnableKeyRepeat is on.
    Tab never reaches the game: it moves the page's focus.

    The page's own controls (on-screen buttons, gamepads) press keys through
    Module.canvasDriver.hold(source, symbol, down): a key is down while any
    source holds it, so the keyboard and a finger on the same button give
    one press, and a release from one source leaves it down for the others.

    Module.framesPresented counts the frames presented, for tests and
    measurements (see also SDL_Delay in src/timer/emscripten).
*/
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_video.h"
#include "SDL_mouse.h"
#include "../SDL_sysvideo.h"
#include "../SDL_pixels_c.h"
#include "../../events/SDL_events_c.h"

#include "SDL_canvasvideo.h"

#define CANVASVID_DRIVER_NAME "canvas"

/* Event records from the page: type, then three numbers */
enum {
	CANVAS_NONE = 0,
	CANVAS_MOTION = 1,        /* x, y */
	CANVAS_BUTTON_DOWN = 2,   /* button, x, y */
	CANVAS_BUTTON_UP = 3,     /* button, x, y */
	CANVAS_KEY_DOWN = 4,      /* SDL key symbol, unicode */
	CANVAS_KEY_UP = 5,        /* SDL key symbol */
	CANVAS_FOCUS = 6          /* gained (1) or lost (0) */
};

EM_JS(int, canvas_available, (void), {
	return (typeof Module !== 'undefined' && Module['canvas'] &&
		typeof Module['canvas'].getContext === 'function') ? 1 : 0;
});

EM_JS(int, canvas_start, (int keys), {
	var canvas = Module['canvas'];
	var ctx = canvas.getContext('2d', { alpha: false });
	if (!ctx) {
		return 0;
	}
	var d = {
		canvas: canvas, ctx: ctx, image: null, rgba: null,
		/* the screen as presented, RGB565, and the part of it not yet
		   on the canvas: [x0, y0, x1, y1), empty when x0 >= x1 */
		shown: null, put: null, dirty: [0, 0, 0, 0], painting: false,
		queue: [], holders: {}, listeners: [], stylus: null
	};
	/* The pending rectangle of d.shown onto the canvas: only the pixels
	   that differ from what the canvas shows (d.put, RGB565) are widened,
	   and only the rows between the first and the last that changed are
	   put. A picture that stayed the same costs the browser nothing: no
	   putImageData, nothing to paint. */
	d.flush = function() {
		var r = d.dirty;
		if (!d.image || r[0] >= r[2] || r[1] >= r[3]) return;
		var out = d.rgba, src = d.shown, put = d.put, width = d.image.width;
		var top = -1, bottom = -1;
		for (var y = r[1]; y < r[3]; y++) {
			var changed = false;
			for (var o = y * width + r[0], end = y * width + r[2]; o < end; o++) {
				var p = src[o];
				if (p === put[o]) continue;
				put[o] = p;
				changed = true;
				/* little-endian RGBA: red in the low byte */
				out[o] = 0xFF000000 | ((p & 0x1F) << 19) | (((p >> 5) & 0x3F) << 10) | ((p >> 11) << 3);
			}
			if (changed) {
				if (top < 0) top = y;
				bottom = y + 1;
			}
		}
		if (top >= 0) d.ctx.putImageData(d.image, 0, 0, r[0], top, r[2] - r[0], bottom - top);
		r[0] = r[1] = r[2] = r[3] = 0;
	};
	d.paint = function() {
		d.painting = false;
		if (Module['canvasDriver'] === d) d.flush();
	};
	Module['canvasDriver'] = d;
	Module['framesPresented'] = 0;

	var named = {
		'Backspace': 8, 'Tab': 9, 'Enter': 13, 'Pause': 19, 'Escape': 27,
		'Delete': 127, 'ArrowUp': 273, 'ArrowDown': 274, 'ArrowRight': 275,
		'ArrowLeft': 276, 'Insert': 277, 'Home': 278, 'End': 279,
		'PageUp': 280, 'PageDown': 281, 'NumLock': 300, 'CapsLock': 301,
		'ScrollLock': 302, 'AltGraph': 313, 'PrintScreen': 316,
		'ContextMenu': 319
	};
	var physical = {
		'ShiftRight': 303, 'ShiftLeft': 304, 'ControlRight': 305,
		'ControlLeft': 306, 'AltRight': 307, 'AltLeft': 308,
		'MetaLeft': 311, 'MetaRight': 312, 'NumpadDecimal': 266,
		'NumpadDivide': 267, 'NumpadMultiply': 268, 'NumpadSubtract': 269,
		'NumpadAdd': 270, 'NumpadEnter': 271, 'NumpadEqual': 272
	};
	/* SDL's key symbol for a KeyboardEvent, 0 when SDL has none */
	function symbol(e) {
		var code = e.code || '';
		if (physical[code]) return physical[code];
		var m = /^Numpad([0-9])$/.exec(code);
		if (m) return 256 + (+m[1]);
		m = /^F([0-9]+)$/.exec(e.key || '');
		if (m && +m[1] >= 1 && +m[1] <= 15) return 281 + (+m[1]);
		if (named[e.key]) return named[e.key];
		if (e.key && e.key.length === 1) {
			var c = e.key.toLowerCase().charCodeAt(0);
			/* SDL names keys by their unshifted symbol: Shift+1 is "1" */
			if (!/^[a-z0-9]$/.test(String.fromCharCode(c))) {
				m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
				if (m) return (m[1] || m[2]).toLowerCase().charCodeAt(0);
			}
			return c < 256 ? c : 0;
		}
		return 0;
	}
	function unicode(e) {
		return e.key && e.key.length === 1 ? e.key.charCodeAt(0) : 0;
	}
	/* the canvas's pixel under a pointer event */
	function at(e) {
		var r = canvas.getBoundingClientRect();
		var x = r.width > 0 ? Math.floor((e.clientX - r.left) * canvas.width / r.width) : 0;
		var y = r.height > 0 ? Math.floor((e.clientY - r.top) * canvas.height / r.height) : 0;
		return [Math.max(0, Math.min(canvas.width - 1, x)),
			Math.max(0, Math.min(canvas.height - 1, y))];
	}
	/* DOM buttons 0, 1, 2 are SDL's left, middle, right */
	function button(e) {
		return e.button === 0 ? 1 : e.button === 1 ? 2 : e.button === 2 ? 3 : 0;
	}
	function listen(target, type, f, options) {
		target.addEventListener(type, f, options);
		d.listeners.push([target, type, f, options]);
	}
	/* a mouse event that the browser made up from a touch (Chromium says
	   so; elsewhere the touch listeners' preventDefault stops them) */
	function fromTouch(e) {
		return !!(e.sourceCapabilities && e.sourceCapabilities.firesTouchEvents);
	}
	listen(canvas, 'mousemove', function(e) {
		if (fromTouch(e) || d.stylus !== null) return;
		var p = at(e);
		d.queue.push([1, p[0], p[1], 0]);
	});
	listen(canvas, 'mousedown', function(e) {
		var p = at(e), b = button(e);
		e.preventDefault();
		canvas.focus();
		if (fromTouch(e) || d.stylus !== null) return;
		if (b) {
			mouseDown[b] = true;
			d.queue.push([2, b, p[0], p[1]]);
		}
	});
	/* A button pressed on the canvas comes up wherever it is let go, as
	   a window's does: released beside the canvas it would stay down in
	   SDL. (The position is clamped to the canvas's edge.) */
	var mouseDown = {};
	listen(window, 'mouseup', function(e) {
		var p = at(e), b = button(e);
		var onCanvas = e.target === canvas;
		if (onCanvas) e.preventDefault();
		if (!onCanvas && !mouseDown[b]) return;
		delete mouseDown[b];
		if (fromTouch(e) || d.stylus !== null) return;
		if (b) d.queue.push([3, b, p[0], p[1]]);
	});
	listen(canvas, 'contextmenu', function(e) {
		e.preventDefault();
	});

	/* The stylus: the first finger or pen down on the canvas, until it
	   leaves the glass or the system cancels it (an up, so that SDL does
	   not keep button 1 down). Later contacts are ignored while it lasts. */
	function contactDown(id, e) {
		if (d.stylus !== null) return;
		d.stylus = id;
		canvas.focus();
		var p = at(e);
		d.queue.push([2, 1, p[0], p[1]]);
	}
	function contactMove(id, e) {
		if (d.stylus !== id) return;
		var p = at(e);
		d.queue.push([1, p[0], p[1], 0]);
	}
	function contactUp(id, e) {
		if (d.stylus !== id) return;
		d.stylus = null;
		var p = at(e);
		d.queue.push([3, 1, p[0], p[1]]);
	}
	var pointers = typeof window.PointerEvent === 'function';
	if (pointers) {
		/* the mouse keeps its own events above; touch and pen come here */
		var stylusType = function(e) { return e.pointerType === 'touch' || e.pointerType === 'pen'; };
		listen(canvas, 'pointerdown', function(e) {
			if (!stylusType(e)) return;
			e.preventDefault();
			/* a pen is not captured by itself, a finger is: both stay
			   with the canvas when they stray off it */
			if (canvas.setPointerCapture) {
				try { canvas.setPointerCapture(e.pointerId); } catch (err) { }
			}
			contactDown(e.pointerId, e);
		});
		listen(canvas, 'pointermove', function(e) {
			if (stylusType(e)) contactMove(e.pointerId, e);
		});
		listen(canvas, 'pointerup', function(e) {
			if (stylusType(e)) contactUp(e.pointerId, e);
		});
		listen(canvas, 'pointercancel', function(e) {
			if (stylusType(e)) contactUp(e.pointerId, e);
		});
	}
	/* Touch events: without pointer events they are the stylus; with them
	   they are only kept from scrolling, zooming and making up mouse events. */
	function touches(f) {
		return function(e) {
			if (e.cancelable) e.preventDefault();
			if (pointers) return;
			for (var i = 0; i < e.changedTouches.length; i++) {
				var t = e.changedTouches[i];
				f(t.identifier, t);
			}
		};
	}
	listen(canvas, 'touchstart', touches(contactDown), { passive: false });
	listen(canvas, 'touchmove', touches(contactMove), { passive: false });
	listen(canvas, 'touchend', touches(contactUp), { passive: false });
	listen(canvas, 'touchcancel', touches(contactUp), { passive: false });

	/* Keys, from the keyboard and the page's controls: holders[symbol] is
	   the set of sources holding it down. */
	function holding(s) {
		for (var k in d.holders[s] || {}) return true;
		return false;
	}
	function hold(source, s, down, uni) {
		var h = d.holders[s] || (d.holders[s] = {});
		if (!down === !h[source]) return;
		var was = holding(s);
		if (down) {
			h[source] = true;
			if (!was) d.queue.push([4, s, uni || 0, 0]);
		} else {
			delete h[source];
			if (!holding(s)) d.queue.push([5, s, 0, 0]);
		}
	}
	/* keys: SDLK_LAST. SDL indexes its key state by the symbol unchecked,
	   and any script of the page may call this. */
	d.hold = function(source, s, down) {
		s = s | 0;
		if (s > 0 && s < keys) hold(String(source), s, !!down, 0);
	};
	/* Tab is the page's: the game has no use for it, and a canvas that
	   kept it would be a trap for anyone playing by keyboard alone, who
	   could never reach the buttons below it. */
	function pages(e) {
		return e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey;
	}
	listen(canvas, 'keydown', function(e) {
		if (pages(e)) return;
		var s = symbol(e);
		if (s < 282 || s > 293) e.preventDefault();
		if (!s || e.repeat) return;
		hold('keyboard', s, true, unicode(e));
	});
	listen(canvas, 'keyup', function(e) {
		if (pages(e)) return;
		var s = symbol(e);
		if (s < 282 || s > 293) e.preventDefault();
		if (s) hold('keyboard', s, false);
	});
	/* every key that any source holds comes up */
	function releaseEverything() {
		for (var s in d.holders) {
			for (var source in d.holders[s]) hold(source, +s, false);
		}
	}
	/* Keys still down when the canvas loses the focus would stay down in
	   SDL: they come up with it. SDL itself lets go of every key when it
	   hears of the lost focus, so those the page's controls still hold go
	   down again after it, while the page keeps the focus (a click on one
	   of its buttons). A page hidden or without the focus hears no more of
	   the fingers and pads that hold keys: everything comes up, and only a
	   new press puts a key down again. */
	function away() {
		return document.hidden || !document.hasFocus();
	}
	listen(canvas, 'blur', function() {
		if (away()) releaseEverything();
		for (var s in d.holders) hold('keyboard', +s, false);
		d.queue.push([6, 0, 0, 0]);
		for (s in d.holders) {
			if (holding(s)) d.queue.push([4, +s, 0, 0]);
		}
	});
	listen(window, 'blur', releaseEverything);
	listen(document, 'visibilitychange', function() {
		if (document.hidden) releaseEverything();
	});
	listen(canvas, 'focus', function() {
		d.queue.push([6, 1, 0, 0]);
	});
	return 1;
});

EM_JS(void, canvas_stop, (void), {
	var d = Module['canvasDriver'];
	if (!d) return;
	/* the program's last frame stays on the page */
	d.flush();
	d.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
	d.canvas.style.cursor = '';
	Module['canvasDriver'] = null;
});

EM_JS(void, canvas_size, (int w, int h), {
	var d = Module['canvasDriver'];
	d.canvas.width = w;
	d.canvas.height = h;
	d.image = d.ctx.createImageData(w, h);
	d.rgba = new Uint32Array(d.image.data.buffer);
	d.rgba.fill(0xFF000000);
	d.shown = new Uint16Array(w * h);
	/* black, as the canvas now is */
	d.put = new Uint16Array(w * h);
	d.dirty = [0, 0, 0, 0];
	d.ctx.putImageData(d.image, 0, 0);
	if (typeof Module['onVideoMode'] === 'function') Module['onVideoMode'](w, h);
});

/* one rectangle of the 16-bit RGB565 screen for the canvas: copied now,
   put on the canvas before the next paint (d.flush) */
EM_JS(void, canvas_present, (const void *pixels, int pitch, int x, int y, int w, int h), {
	var d = Module['canvasDriver'];
	var width = d.image.width, step = pitch >> 1;
	var row = (pixels >> 1) + y * step + x;
	if (x === 0 && w === width && step === width) {
		d.shown.set(HEAPU16.subarray(row, row + w * h), y * width);
	} else {
		for (var j = 0; j < h; j++, row += step) {
			d.shown.set(HEAPU16.subarray(row, row + w), (y + j) * width + x);
		}
	}
	var r = d.dirty;
	if (r[0] >= r[2] || r[1] >= r[3]) {
		r[0] = x; r[1] = y; r[2] = x + w; r[3] = y + h;
	} else {
		r[0] = Math.min(r[0], x); r[1] = Math.min(r[1], y);
		r[2] = Math.max(r[2], x + w); r[3] = Math.max(r[3], y + h);
	}
	if (!d.painting) {
		d.painting = true;
		requestAnimationFrame(d.paint);
	}
});

EM_JS(void, canvas_frame_done, (void), {
	Module['framesPresented']++;
});

/* the next queued record into e[0..3]; 0 when the queue is empty */
EM_JS(int, canvas_next_event, (int *e), {
	var d = Module['canvasDriver'];
	if (!d || !d.queue.length) return 0;
	var r = d.queue.shift();
	for (var i = 0; i < 4; i++) HEAP32[(e >> 2) + i] = r[i];
	return 1;
});

/* The window's title, which a page has not got: handed to
   Module.onCaption(text) where the page has set it (an online host's room
   and who is in it come this way). */
EM_JS(void, canvas_caption, (const char *title), {
	var f = Module['onCaption'];
	if (typeof f === 'function') f(UTF8ToString(title));
});

EM_JS(void, canvas_show_cursor, (int shown), {
	var d = Module['canvasDriver'];
	if (d) d.canvas.style.cursor = shown ? '' : 'none';
});

/* Initialization/Query functions */
static int CANVAS_VideoInit(_THIS, SDL_PixelFormat *vformat);
static SDL_Rect **CANVAS_ListModes(_THIS, SDL_PixelFormat *format, Uint32 flags);
static SDL_Surface *CANVAS_SetVideoMode(_THIS, SDL_Surface *current, int width, int height, int bpp, Uint32 flags);
static int CANVAS_SetColors(_THIS, int firstcolor, int ncolors, SDL_Color *colors);
static void CANVAS_VideoQuit(_THIS);

/* Hardware surface functions */
static int CANVAS_AllocHWSurface(_THIS, SDL_Surface *surface);
static int CANVAS_LockHWSurface(_THIS, SDL_Surface *surface);
static void CANVAS_UnlockHWSurface(_THIS, SDL_Surface *surface);
static void CANVAS_FreeHWSurface(_THIS, SDL_Surface *surface);

static void CANVAS_UpdateRects(_THIS, int numrects, SDL_Rect *rects);

/* The pointer: the page's own, shown or hidden over the canvas */
struct WMcursor {
	int unused;
};
static WMcursor *CANVAS_CreateWMCursor(_THIS, Uint8 *data, Uint8 *mask, int w, int h, int hot_x, int hot_y);
static void CANVAS_FreeWMCursor(_THIS, WMcursor *cursor);
static int CANVAS_ShowWMCursor(_THIS, WMcursor *cursor);

static void CANVAS_SetCaption(_THIS, const char *title, const char *icon)
{
	(void)icon;
	if (title)
		canvas_caption(title);
}

/* CANVAS driver bootstrap functions */

static int CANVAS_Available(void)
{
	return canvas_available();
}

static void CANVAS_DeleteDevice(SDL_VideoDevice *device)
{
	SDL_free(device->hidden);
	SDL_free(device);
}

static SDL_VideoDevice *CANVAS_CreateDevice(int devindex)
{
	SDL_VideoDevice *device;

	/* Initialize all variables that we clean on shutdown */
	device = (SDL_VideoDevice *)SDL_malloc(sizeof(SDL_VideoDevice));
	if ( device ) {
		SDL_memset(device, 0, (sizeof *device));
		device->hidden = (struct SDL_PrivateVideoData *)
				SDL_malloc((sizeof *device->hidden));
	}
	if ( (device == NULL) || (device->hidden == NULL) ) {
		SDL_OutOfMemory();
		if ( device ) {
			SDL_free(device);
		}
		return(0);
	}
	SDL_memset(device->hidden, 0, (sizeof *device->hidden));

	/* Set the function pointers */
	device->VideoInit = CANVAS_VideoInit;
	device->ListModes = CANVAS_ListModes;
	device->SetVideoMode = CANVAS_SetVideoMode;
	device->SetColors = CANVAS_SetColors;
	device->UpdateRects = CANVAS_UpdateRects;
	device->VideoQuit = CANVAS_VideoQuit;
	device->AllocHWSurface = CANVAS_AllocHWSurface;
	device->LockHWSurface = CANVAS_LockHWSurface;
	device->UnlockHWSurface = CANVAS_UnlockHWSurface;
	device->FreeHWSurface = CANVAS_FreeHWSurface;
	device->CreateWMCursor = CANVAS_CreateWMCursor;
	device->FreeWMCursor = CANVAS_FreeWMCursor;
	device->ShowWMCursor = CANVAS_ShowWMCursor;
	device->SetCaption = CANVAS_SetCaption;
	device->InitOSKeymap = CANVAS_InitOSKeymap;
	device->PumpEvents = CANVAS_PumpEvents;

	device->free = CANVAS_DeleteDevice;

	return device;
}

VideoBootStrap CANVAS_bootstrap = {
	CANVASVID_DRIVER_NAME, "SDL video on a canvas of a web page",
	CANVAS_Available, CANVAS_CreateDevice
};


static int CANVAS_VideoInit(_THIS, SDL_PixelFormat *vformat)
{
	if ( !canvas_start(SDLK_LAST) ) {
		SDL_SetError("The page's canvas has no 2D context");
		return(-1);
	}
	vformat->BitsPerPixel = 16;
	vformat->BytesPerPixel = 2;
	vformat->Rmask = 0xF800;
	vformat->Gmask = 0x07E0;
	vformat->Bmask = 0x001F;
	return(0);
}

static SDL_Rect **CANVAS_ListModes(_THIS, SDL_PixelFormat *format, Uint32 flags)
{
	/* any size, 16 bits only */
	if ( format->BitsPerPixel == 16 ) {
		return (SDL_Rect **) -1;
	}
	return NULL;
}

static SDL_Surface *CANVAS_SetVideoMode(_THIS, SDL_Surface *current,
				int width, int height, int bpp, Uint32 flags)
{
	if ( bpp != 16 || width <= 0 || height <= 0 || width > 4096 || height > 4096 ) {
		SDL_SetError("The canvas takes 16-bit modes up to 4096x4096 only");
		return(NULL);
	}
	if ( this->hidden->buffer ) {
		SDL_free( this->hidden->buffer );
	}
	this->hidden->buffer = SDL_malloc(width * height * 2);
	if ( ! this->hidden->buffer ) {
		SDL_SetError("Couldn't allocate buffer for requested mode");
		return(NULL);
	}
	SDL_memset(this->hidden->buffer, 0, width * height * 2);

	if ( ! SDL_ReallocFormat(current, 16, 0xF800, 0x07E0, 0x001F, 0) ) {
		SDL_free(this->hidden->buffer);
		this->hidden->buffer = NULL;
		SDL_SetError("Couldn't allocate new pixel format for requested mode");
		return(NULL);
	}

	/* a window of a page: never full screen, never a hardware surface */
	current->flags = 0;
	this->hidden->w = current->w = width;
	this->hidden->h = current->h = height;
	current->pitch = current->w * 2;
	current->pixels = this->hidden->buffer;
	canvas_size(width, height);
	return(current);
}

static int CANVAS_AllocHWSurface(_THIS, SDL_Surface *surface)
{
	return(-1);
}

static void CANVAS_FreeHWSurface(_THIS, SDL_Surface *surface)
{
}

static int CANVAS_LockHWSurface(_THIS, SDL_Surface *surface)
{
	return(0);
}

static void CANVAS_UnlockHWSurface(_THIS, SDL_Surface *surface)
{
}

static void CANVAS_UpdateRects(_THIS, int numrects, SDL_Rect *rects)
{
	SDL_Surface *screen = this->screen;
	int i;

	if ( !screen || !screen->pixels ) {
		return;
	}
	for ( i = 0; i < numrects; ++i ) {
		const SDL_Rect *r = &rects[i];
		if ( r->w && r->h ) {
			canvas_present(screen->pixels, screen->pitch, r->x, r->y, r->w, r->h);
		}
	}
	canvas_frame_done();
}

static int CANVAS_SetColors(_THIS, int firstcolor, int ncolors, SDL_Color *colors)
{
	/* no palettes on a 16-bit screen */
	return(1);
}

static WMcursor *CANVAS_CreateWMCursor(_THIS, Uint8 *data, Uint8 *mask, int w, int h, int hot_x, int hot_y)
{
	WMcursor *cursor = (WMcursor *)SDL_malloc(sizeof *cursor);
	if ( !cursor ) {
		SDL_OutOfMemory();
	}
	return cursor;
}

static void CANVAS_FreeWMCursor(_THIS, WMcursor *cursor)
{
	SDL_free(cursor);
}

static int CANVAS_ShowWMCursor(_THIS, WMcursor *cursor)
{
	canvas_show_cursor(cursor != NULL);
	return(1);
}

void CANVAS_InitOSKeymap(_THIS)
{
	/* the page's listeners give SDL's key symbols directly */
}

void CANVAS_PumpEvents(_THIS)
{
	int e[4];

	while ( canvas_next_event(e) ) {
		switch (e[0]) {
		case CANVAS_MOTION:
			SDL_PrivateMouseMotion(0, 0, e[1], e[2]);
			break;
		case CANVAS_BUTTON_DOWN:
			SDL_PrivateMouseButton(SDL_PRESSED, (Uint8)e[1], e[2], e[3]);
			break;
		case CANVAS_BUTTON_UP:
			SDL_PrivateMouseButton(SDL_RELEASED, (Uint8)e[1], e[2], e[3]);
			break;
		case CANVAS_KEY_DOWN:
		case CANVAS_KEY_UP: {
			SDL_keysym keysym;
			keysym.scancode = 0;
			keysym.sym = (SDLKey)e[1];
			keysym.mod = KMOD_NONE;
			keysym.unicode = SDL_TranslateUNICODE ? (Uint16)e[2] : 0;
			SDL_PrivateKeyboard(e[0] == CANVAS_KEY_DOWN ? SDL_PRESSED : SDL_RELEASED, &keysym);
			break;
		}
		case CANVAS_FOCUS:
			SDL_PrivateAppActive((Uint8)e[1], SDL_APPINPUTFOCUS);
			break;
		default:
			break;
		}
	}
}

/* Note:  If we are terminated, this could be called in the middle of
   another SDL video routine -- notably UpdateRects.
*/
static void CANVAS_VideoQuit(_THIS)
{
	if (this->screen && this->screen->pixels != NULL) {
		SDL_free(this->screen->pixels);
		this->screen->pixels = NULL;
	}
	this->hidden->buffer = NULL;
	canvas_stop();
}
