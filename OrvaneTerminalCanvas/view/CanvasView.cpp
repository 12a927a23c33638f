#include "CanvasView.h"

#include "render/GlyphAtlas.h"
#include "render/KeyLatencyProbe.h"
#include "render/RowGlyphs.h"
#include "vt/FrameCapture.h"
#include "vt/SharedTerminal.h"
#include "vt/VtCore.h"
#include "view/CanvasMouseInput.h"
#include "vt/VtEncoders.h"
#include "vt/VtWidth.h"

#include <epoxy/gl.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/window.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>

#include <array>
#include <map>
#include <set>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::canvas {

namespace {

// One cell as the shaders read it.
struct Instance {
    float col, row, span;
    float glyphX, glyphY, glyphW, glyphH;
    float offsetX, offsetY;
    // Underline kind (0 none, 1 single, 2 double, 3 curly), + 4 strike-through, + 8 bar cursor,
    // + 16 hollow cursor box.
    float decoration;
    std::uint8_t fg[4];
    std::uint8_t bg[4];
};

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kDefaultFg{0xdd, 0xdd, 0xdd};
constexpr Rgb kDefaultBg{0x1c, 0x1c, 0x1c};

constexpr Rgb kBasePalette[16] = {{0x00, 0x00, 0x00}, {0xcd, 0x31, 0x31}, {0x0d, 0xbc, 0x79}, {0xe5, 0xe5, 0x10},
                                     {0x24, 0x72, 0xc8}, {0xbc, 0x3f, 0xbc}, {0x11, 0xa8, 0xcd}, {0xe5, 0xe5, 0xe5},
                                     {0x66, 0x66, 0x66}, {0xf1, 0x4c, 0x4c}, {0x23, 0xd1, 0x8b}, {0xf5, 0xf5, 0x43},
                                     {0x3b, 0x8e, 0xea}, {0xd6, 0x70, 0xd6}, {0x29, 0xb8, 0xdb}, {0xff, 0xff, 0xff}};

// The theme's colours: default foreground and background and the 16 base colours; the rest of
// the 256 are the standard cube and greys.
struct Theme {
    Rgb fg = kDefaultFg, bg = kDefaultBg;
    Rgb base[16];
    Theme() { std::copy(std::begin(kBasePalette), std::end(kBasePalette), std::begin(base)); }
};

Rgb paletteColor(const Theme& theme, unsigned i) {
    if (i < 16) return theme.base[i];
    if (i < 232) {
        i -= 16;
        auto level = [](unsigned v) { return static_cast<std::uint8_t>(v ? 55 + v * 40 : 0); };
        return {level(i / 36), level((i / 6) % 6), level(i % 6)};
    }
    auto v = static_cast<std::uint8_t>(8 + (i - 232) * 10);
    return {v, v, v};
}

Rgb resolve(const Theme& theme, std::uint32_t c, Rgb fallback, bool bold) {
    switch (vt::Color::kind(c)) {
    case vt::Color::Default: return fallback;
    case vt::Color::Palette: {
        unsigned i = vt::Color::value(c);
        return paletteColor(theme, bold && i < 8 ? i + 8 : i);
    }
    case vt::Color::Rgb: {
        auto v = vt::Color::value(c);
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    }
    return fallback;
}

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 cell;
layout(location = 1) in vec4 glyph;
layout(location = 2) in vec2 offset;
layout(location = 3) in vec4 fg;
layout(location = 4) in vec4 bg;
layout(location = 5) in float decoration;
uniform vec2 cellSize;
uniform vec2 viewport;
uniform vec2 padding;
out vec2 pixelInCell;
flat out vec4 vGlyph;
flat out vec2 vOffset;
flat out vec4 vFg;
flat out vec4 vBg;
flat out int vDecoration;
flat out vec2 vSize;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 size = vec2(cellSize.x * cell.z, cellSize.y);
    vec2 px = padding + cell.xy * cellSize + corner * size;
    pixelInCell = corner * size;
    vGlyph = glyph;
    vOffset = offset;
    vFg = fg;
    vBg = bg;
    vDecoration = int(decoration + 0.5);
    vSize = size;
    gl_Position = vec4(px.x / viewport.x * 2.0 - 1.0, 1.0 - px.y / viewport.y * 2.0, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
in vec2 pixelInCell;
flat in vec4 vGlyph;
flat in vec2 vOffset;
flat in vec4 vFg;
flat in vec4 vBg;
flat in int vDecoration;
flat in vec2 vSize;
uniform sampler2D atlas;
uniform vec2 cellSize;
uniform float underlineY;
uniform float lineWidth;
out vec4 color;
void main() {
    vec2 g = floor(pixelInCell) - vOffset;
    float a = 0.0;
    if (vGlyph.z > 0.0 && g.x >= 0.0 && g.y >= 0.0 && g.x < vGlyph.z && g.y < vGlyph.w)
        a = texelFetch(atlas, ivec2(vGlyph.xy + g), 0).r;
    float y = floor(pixelInCell.y);
    int kind = vDecoration & 3;
    float top = min(underlineY, cellSize.y - (kind == 2 ? 3.0 : 1.0) * lineWidth);
    if (kind == 1 && y >= top && y < top + lineWidth) a = 1.0;
    if (kind == 2 && ((y >= top && y < top + lineWidth) || (y >= top + 2.0 * lineWidth && y < top + 3.0 * lineWidth))) a = 1.0;
    if (kind == 3) {
        float wave = top + lineWidth * (1.0 - cos(pixelInCell.x / cellSize.x * 6.2831853));
        if (abs(y - wave) < lineWidth * 0.75) a = 1.0;
    }
    float middle = floor(cellSize.y * 0.55);
    if ((vDecoration & 4) != 0 && y >= middle && y < middle + lineWidth) a = 1.0;
    float x = floor(pixelInCell.x);
    float edge = max(lineWidth, 1.0);
    if ((vDecoration & 8) != 0 && x < 2.0 * edge) a = 1.0;
    if ((vDecoration & 16) != 0 && (x < edge || y < edge || x >= vSize.x - edge || y >= vSize.y - edge)) a = 1.0;
    color = vec4(mix(vBg.rgb, vFg.rgb, a), 1.0);
}
)";

GLuint compile(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        g_warning("canvas shader: %s", log);
    }
    return s;
}

// The shader program, one for all panes since they draw in one GL context (main thread).
struct SharedProgram {
    GLuint program = 0;
    int users = 0;
};
SharedProgram sharedProgram;

GLuint acquireProgram() {
    if (sharedProgram.users++ > 0) return sharedProgram.program;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        g_warning("canvas program: %s", log);
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    sharedProgram.program = program;
    return program;
}

void releaseProgram() {
    if (sharedProgram.users == 0 || --sharedProgram.users > 0) return;
    glDeleteProgram(sharedProgram.program);
    sharedProgram.program = 0;
}

} // namespace

// One font at one size and the atlas of its glyphs, shared by every pane that draws with it:
// each pane's own font and atlas were most of an idle pane's memory. Render workers take the
// lock while they look glyphs up; the main thread takes it while it uploads the atlas.
struct SharedGlyphs {
    std::mutex lock;
    std::unique_ptr<FontFace> face;
    std::unique_ptr<GlyphAtlas> atlas;
    // The atlas's texture in the panes' one GL context, made by the first realized pane and
    // deleted with the last (main thread); `uploaded` is the atlas content it holds.
    GLuint texture = 0;
    int textureUsers = 0;
    std::uint64_t uploaded = 0;

    // Main thread only; the registry holds them weakly, so they go with their last pane.
    static std::shared_ptr<SharedGlyphs> forFont(const std::string& family, double pixels) {
        static std::map<std::pair<std::string, double>, std::weak_ptr<SharedGlyphs>> registry;
        auto& slot = registry[{family, pixels}];
        if (auto found = slot.lock()) return found;
        auto made = std::make_shared<SharedGlyphs>();
        made->face = FontFace::open(family, pixels);
        if (made->face) made->atlas = std::make_unique<GlyphAtlas>(*made->face, 1024);
        slot = made;
        return made;
    }
};

// Shared between the view, the pty threads and the render worker; each holds it by reference
// count so late callbacks find it alive.
struct CanvasView::State : std::enable_shared_from_this<CanvasView::State> {
    // The terminal drawn: the pane's own, or one that another thread parses (showTerminal).
    // Its lock guards it and the theme, hover and preedit below. Replaced only on the main
    // thread with the worker stopped.
    std::shared_ptr<vt::SharedTerminal> term = std::make_shared<vt::SharedTerminal>(80, 24, 10000);
    Theme theme;
    std::atomic<std::uint32_t> clearColor{0x1c1c1c};
    std::unique_ptr<PtyHost> host;
    bool shared = false; // term is parsed by its owner, who also answers the program
    // Without a host of its own the pane's bytes for the program go to its owner. Set before
    // the first output and never changed, so the parse thread may call it.
    std::function<void(std::string_view)> input;
    void writeProgram(std::string_view bytes) {
        if (host) host->write(bytes);
        else if (input) input(bytes);
    }
    std::shared_ptr<SharedGlyphs> glyphs;
    GlyphAtlas* atlas = nullptr; // glyphs' atlas, used under glyphs->lock
    std::unique_ptr<RowGlyphs> rowGlyphs; // shapes rows into the shared atlas, under glyphs->lock
    CellMetrics metrics;

    // Render worker
    std::thread worker;
    std::mutex workLock;
    std::condition_variable workCv;
    bool wanted = true;  // a new frame is needed
    bool stopping = false;
    bool frameTaken = true; // the main thread took the last frame
    std::vector<std::vector<Instance>> rowCache;
    std::uint64_t builtGeneration = 0;
    int builtCols = 0, builtRows = 0;

    // The frame handed to the main thread
    std::mutex frameLock;
    std::vector<Instance> frame;
    std::uint64_t frameGeneration = 0; // the atlas generation the frame's glyph places belong to
    int frameCols = 0, frameRows = 0;
    std::atomic<std::uint64_t> drawn{0};
    std::uint64_t frameChanges = 0;               // of the handed frame (frameLock)
    // The handed frame is not in the instance buffer yet (frameLock). Once it is, its cells
    // are dropped: an idle pane keeps them only in the buffer.
    bool frameFresh = false;
    std::size_t bufferedCells = 0; // main thread
    std::atomic<std::uint64_t> changesDrawn{0};   // of the last frame drawn
    std::atomic<bool> focused{false};
    std::atomic<bool> alive{true};

    CanvasView* view = nullptr; // main thread only

    // Links (guarded by term->lock): the lookup cache and the cells underlined while hovering.
    vt::LinkLookup links;
    std::map<int, std::set<int>> hoverCells;
    bool hoverChanged = false;
    std::atomic<bool> outputSinceFrame{false};
    std::u32string preedit; // the input method's composition, drawn at the cursor
    KeyLatencyProbe probe{"canvas"};
    struct Effect {
        bool bell;
        std::function<void(CanvasView&)> run;
    };
    std::vector<Effect> effects; // collected while parsing (term->lock), delivered on the main thread
    std::vector<KeyLatencyProbe::Key> frameKeys; // keys whose output the handed frame shows (frameLock)
    // Results of the last frame for the main thread, and its cursor phase for the worker.
    std::atomic<bool> frameHadOutput{false};
    std::atomic<bool> cursorBlinks{false};
    std::atomic<bool> blinkOn{true};

    // Parses the program's output and delivers the reports it carried on the main thread.
    static void take(const std::weak_ptr<State>& weak, const char* data, std::size_t n) {
        auto st = weak.lock();
        if (!st) return;
        std::vector<State::Effect> effects;
        {
            std::lock_guard l(st->term->lock);
            st->term->core.write(data, n);
            effects.swap(st->effects);
        }
        outputParsed(st);
        if (!effects.empty())
            Glib::signal_idle().connect_once([weak, effects = std::move(effects)] {
                auto st = weak.lock();
                if (!st || !st->alive || !st->view) return;
                for (const auto& e : effects)
                    e.run(*st->view);
            });
    }

    // New output is in the terminal: a frame shows it.
    static void outputParsed(const std::shared_ptr<State>& st) {
        st->outputSinceFrame = true;
        st->probe.outputArrived();
        st->request();
    }

    void startWorker() {
        {
            std::lock_guard l(workLock);
            stopping = false;
            wanted = true;
        }
        worker = std::thread([st = shared_from_this()] { st->workLoop(st); });
    }
    void stopWorker() {
        {
            std::lock_guard l(workLock);
            stopping = true;
        }
        workCv.notify_all();
        if (worker.joinable()) worker.join();
    }

    void request() {
        {
            std::lock_guard l(workLock);
            wanted = true;
        }
        workCv.notify_one();
    }

    // What a frame is built from, copied under the terminal's lock.
    struct Frame {
        vt::FrameCapture capture;
        Theme theme;
        std::map<int, std::set<int>> hover;
        std::u32string preedit;
        std::uint64_t changes = 0; // the terminal's change count the copy was taken at
    };
    Frame building; // render worker only

    // One view row's cells from the frame's copy of the terminal; called without its lock.
    void buildRow(int y, std::vector<Instance>& out, const Frame& f, bool cursorHere) {
        out.clear();
        const vt::FrameCapture::Line& line = f.capture.lines[static_cast<std::size_t>(y)];
        const vt::Row& row = line.row;
        const std::vector<AtlasEntry>& entries = rowGlyphs->build(row, f.capture.cols);
        auto hovered = f.hover.find(y);
        bool reverse = f.capture.reverseVideo;
        int cursorX = f.capture.cursorX;
        out.reserve(row.cells.size());
        for (int x = 0; x < static_cast<int>(row.cells.size()); ++x) {
            const vt::Cell& c = row.cells[x];
            if (c.attrs & vt::WideSpacer) continue;
            bool bold = c.attrs & vt::Bold;
            Rgb fg = resolve(f.theme, c.fg, f.theme.fg, bold);
            Rgb bg = resolve(f.theme, c.bg, f.theme.bg, false);
            bool inverse = ((c.attrs & vt::Inverse) != 0) != reverse;
            if (!line.selected.empty() && line.selected[static_cast<std::size_t>(x)]) inverse = !inverse;
            int cursorDecoration = 0;
            if (cursorHere && x == cursorX) {
                int shape = f.capture.cursorShape;
                if (!focused) cursorDecoration = 16;
                else if (shape == 3 || shape == 4) cursorDecoration = 1;
                else if (shape == 5 || shape == 6) cursorDecoration = 8;
                else inverse = !inverse;
            }
            if (inverse) std::swap(fg, bg);
            if (c.attrs & vt::Invisible) fg = bg;
            Instance in{};
            in.col = static_cast<float>(x);
            in.row = static_cast<float>(y);
            in.span = c.isWide() ? 2.0f : 1.0f;
            int underline = (c.attrs & vt::CurlyUnderline)    ? 3
                            : (c.attrs & vt::DoubleUnderline) ? 2
                            : (c.attrs & vt::Underline)       ? 1
                                                              : 0;
            if (hovered != f.hover.end() && hovered->second.contains(x)) underline = 1;
            if (cursorDecoration == 1) underline = 1;
            in.decoration = static_cast<float>(underline + ((c.attrs & vt::Strike) ? 4 : 0) + (cursorDecoration & ~1));
            if (static_cast<std::size_t>(x) < entries.size()) setEntry(in, entries[static_cast<std::size_t>(x)]);
            setColors(in, fg, bg);
            out.push_back(in);
        }
        if (cursorHere && !f.preedit.empty()) drawPreedit(y, out, cursorX, f);
    }

    void setGlyph(Instance& in, char32_t cp, bool bold) { setEntry(in, atlas->entry(cp, bold)); }
    static void setEntry(Instance& in, const AtlasEntry& e) {
        in.glyphX = static_cast<float>(e.x);
        in.glyphY = static_cast<float>(e.y);
        in.glyphW = static_cast<float>(e.width);
        in.glyphH = static_cast<float>(e.height);
        in.offsetX = static_cast<float>(e.offsetX);
        in.offsetY = static_cast<float>(e.offsetY);
    }
    static void setColors(Instance& in, Rgb fg, Rgb bg) {
        in.fg[0] = fg.r, in.fg[1] = fg.g, in.fg[2] = fg.b, in.fg[3] = 255;
        in.bg[0] = bg.r, in.bg[1] = bg.g, in.bg[2] = bg.b, in.bg[3] = 255;
    }

    // The composition covers the cells from the cursor on, underlined, in the default colours.
    void drawPreedit(int y, std::vector<Instance>& out, int from, const Frame& f) {
        int x = from;
        std::vector<Instance> cells;
        for (char32_t cp : f.preedit) {
            int w = std::max(1, vt::charWidth(cp));
            if (x + w > f.capture.cols) break;
            Instance in{};
            in.col = static_cast<float>(x);
            in.row = static_cast<float>(y);
            in.span = static_cast<float>(w);
            setGlyph(in, cp, false);
            in.decoration = 1;
            setColors(in, f.theme.fg, f.theme.bg);
            cells.push_back(in);
            x += w;
        }
        std::erase_if(out, [&](const Instance& i) { return i.row == y && i.col >= from && i.col < x; });
        out.insert(out.end(), cells.begin(), cells.end());
    }

    // Builds the next frame from the rows that changed; all rows when the grid or the atlas
    // changed under the cached ones.
    // Builds the next frame from the rows that changed; all rows when the grid or the atlas
    // changed under the cached ones. The rows are copied under the terminal's lock and shaped
    // and built after it is released, so the program's output is parsed meanwhile.
    void buildFrame() {
        std::vector<Instance> instances;
        Frame& f = building;
        bool all = false; // set when the atlas started over under a build
        std::vector<bool> rebuild;
        for (;;) {
            int cy;
            bool showCursor;
            {
                std::lock_guard l(term->lock);
                vt::Core& core = term->core;
                int cols = core.cols(), rows = core.rows();
                auto dirty = core.takeDirtyRows();
                // Output that redrew the whole screen since the last frame: a flood.
                floodFrames = static_cast<int>(dirty.size()) == rows && outputSinceFrame ? floodFrames + 1 : 0;
                all = all || cols != builtCols || rows != builtRows || hoverChanged;
                hoverChanged = false;
                rebuild.assign(static_cast<std::size_t>(rows), all);
                for (int y : dirty)
                    rebuild[static_cast<std::size_t>(y)] = true;
                // The cursor and selection move without marking rows: their rows are always redone.
                cy = core.cursorY();
                // DECSCUSR's odd shapes blink; with no shape set, the blinking mode decides.
                int shape = core.cursorShape();
                bool blinks = shape ? (shape % 2 == 1) : core.modes().cursorBlink;
                cursorBlinks = blinks;
                frameHadOutput = frameHadOutput || outputSinceFrame.exchange(false);
                showCursor = core.modes().cursorVisible && core.isAtBottom() && (blinkOn || !blinks || !focused);
                if (cy >= 0 && cy < rows) rebuild[static_cast<std::size_t>(cy)] = true;
                if (lastCursorY >= 0 && lastCursorY < rows) rebuild[static_cast<std::size_t>(lastCursorY)] = true;
                if (core.hasSelection() || hadSelection)
                    std::fill(rebuild.begin(), rebuild.end(), true);
                hadSelection = core.hasSelection();
                lastCursorY = cy;
                f.capture.take(core, rebuild);
                f.changes = core.changeCount();
                f.theme = theme;
                f.hover = hoverCells;
                f.preedit = preedit;
                builtCols = cols;
                builtRows = rows;
            }
            std::lock_guard g(glyphs->lock);
            std::uint64_t generation = atlas->generation();
            if (generation != builtGeneration && !all) {
                // The atlas started over since the cached rows were built: all of them again.
                builtGeneration = generation;
                all = true;
                continue;
            }
            rowCache.resize(static_cast<std::size_t>(f.capture.rows));
            for (int y = 0; y < f.capture.rows; ++y)
                if (rebuild[static_cast<std::size_t>(y)])
                    buildRow(y, rowCache[static_cast<std::size_t>(y)], f, showCursor && y == cy);
            builtGeneration = atlas->generation();
            if (generation == builtGeneration) break;
            // The atlas started over while these rows were built: never draw stale glyphs.
            all = true;
        }
        std::size_t total = 0;
        for (auto& r : rowCache)
            total += r.size();
        instances.reserve(total);
        for (auto& r : rowCache)
            instances.insert(instances.end(), r.begin(), r.end());
        auto keys = probe.takeForFrame();
        std::lock_guard f2(frameLock);
        frame = std::move(instances);
        frameFresh = true;
        frameKeys.insert(frameKeys.end(), keys.begin(), keys.end());
        frameCols = building.capture.cols;
        frameRows = building.capture.rows;
        frameGeneration = builtGeneration;
        frameChanges = building.changes;
    }
    int lastCursorY = -1;
    bool hadSelection = false;
    // Frames in a row whose output redrew every row. While output floods the screen nobody
    // reads the frames in between: every second refresh is drawn, which leaves the time to the
    // program and the parser. Typing and ordinary output draw at every refresh.
    int floodFrames = 0;
    std::chrono::microseconds frameInterval() const {
        return std::chrono::microseconds(floodFrames >= 3 ? 33300 : 16600);
    }

    void workLoop(std::shared_ptr<State> self) {
        auto lastFrame = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        for (;;) {
            {
                std::unique_lock l(workLock);
                workCv.wait(l, [&] { return stopping || (wanted && frameTaken); });
                // At most one frame per display refresh: output arriving meanwhile joins it.
                workCv.wait_until(l, lastFrame + frameInterval(), [&] { return stopping; });
                if (stopping) return;
                wanted = false;
                frameTaken = false;
            }
            lastFrame = std::chrono::steady_clock::now();
            buildFrame();
            // Hand the frame to the main thread; the next one waits until it is drawn.
            // Ahead of the frame clock's own work, so the frame is drawn at the next tick.
            Glib::signal_idle().connect_once(
                [self] {
                    if (!self->alive || !self->view) return;
                    self->view->queue_render();
                    self->view->afterFrame();
                },
                Glib::PRIORITY_HIGH);
        }
    }

    // GL objects (main thread, inside the context)
    GLuint program = 0, vao = 0, vbo = 0, texture = 0;
    std::size_t vboBytes = 0; // the instance buffer's storage, grown as frames need
};

CanvasView::CanvasView(const TerminalLaunchSpec& launch, const std::string& fontFamily, double fontPixels)
    : state_(std::make_shared<State>()) {
    setup(fontFamily, fontPixels);
    auto& s = *state_;
    if (!s.atlas) return; // no font: nothing can be drawn, so no program is started
    std::weak_ptr<State> weak = state_;
    s.host = std::make_unique<PtyHost>(
        launch, 80, 24, [weak](const char* data, std::size_t n) { State::take(weak, data, n); },
        [this, weak](std::optional<int> status) {
            if (auto st = weak.lock(); st && st->alive && onExit) onExit(status);
        },
        [](std::function<void()> job) { Glib::signal_idle().connect_once(std::move(job)); });
}

CanvasView::CanvasView(std::function<void(std::string_view)> onInput, const std::string& fontFamily,
                       double fontPixels)
    : state_(std::make_shared<State>()) {
    state_->input = std::move(onInput);
    setup(fontFamily, fontPixels);
}

void CanvasView::feed(const char* bytes, std::size_t length) { State::take(state_, bytes, length); }

void CanvasView::showTerminal(std::shared_ptr<vt::SharedTerminal> terminal) {
    auto& s = *state_;
    if (!terminal || terminal == s.term) return;
    s.stopWorker();
    if (s.shared) s.term->setWatcher(nullptr);
    {
        std::lock_guard l(terminal->lock);
        // The drawn view starts at the bottom, at this view's grid once it has one.
        if (hasGrid_) terminal->core.resize(s.term->core.cols(), s.term->core.rows());
    }
    s.term = std::move(terminal);
    s.shared = true;
    s.links = {};
    s.builtCols = s.builtRows = 0; // every row again
    s.lastCursorY = -1;
    std::weak_ptr<State> weak = state_;
    s.term->setWatcher([weak] {
        if (auto st = weak.lock()) State::outputParsed(st);
    });
    s.startWorker();
}

int CanvasView::cellWidth() const { return state_->metrics.width; }
int CanvasView::cellHeight() const { return state_->metrics.height; }

void CanvasView::setup(const std::string& fontFamily, double fontPixels) {
    auto& s = *state_;
    s.view = this;
    s.glyphs = SharedGlyphs::forFont(fontFamily, fontPixels);
    s.atlas = s.glyphs->atlas.get();
    if (s.glyphs->face) {
        s.metrics = s.glyphs->face->metrics();
        s.rowGlyphs = std::make_unique<RowGlyphs>(*s.atlas);
    } else {
        s.metrics = {8, 16, 12, 14, 1};
    }
    set_required_version(3, 3);
    // Every pane draws with one GL context: a context per pane cost each idle pane megabytes.
    signal_create_context().connect(
        []() -> Glib::RefPtr<Gdk::GLContext> {
            static Glib::RefPtr<Gdk::GLContext> shared;
            if (shared) return shared;
            auto display = Gdk::Display::get_default();
            if (!display) return {};
            try {
                auto context = display->create_gl_context();
                context->set_required_version(3, 3);
                context->realize();
                shared = context;
            } catch (const Glib::Error& e) {
                g_warning("canvas pane: no shared OpenGL context: %s", e.what());
            }
            return shared;
        },
        false);
    set_focusable(true);
    set_cursor("text");
    set_auto_render(false);
    set_hexpand(true);
    set_vexpand(true);
    set_size_request(s.metrics.width * 10, s.metrics.height * 3);
    setupInput();

    std::weak_ptr<State> weak = state_;
    s.term->core.events.reply = [weak](std::string_view bytes) {
        // Runs on the parse thread inside write(): answers go straight back to the program.
        if (auto st = weak.lock()) st->writeProgram(bytes);
    };
    // Effects are collected while a chunk is parsed (under the terminal lock) and delivered
    // together afterwards; the callbacks never run inside the parser.
    auto effect = [weak](bool bell, std::function<void(CanvasView&)> run) {
        if (auto st = weak.lock()) {
            if (bell && !st->effects.empty() && st->effects.back().bell) return;
            st->effects.push_back({bell, std::move(run)});
        }
    };
    s.term->core.events.title = [effect](const std::string& title) {
        effect(false, [title](CanvasView& v) { if (v.onTitle) v.onTitle(title); });
    };
    s.term->core.events.bell = [effect] {
        effect(true, [](CanvasView& v) { if (v.onBell) v.onBell(); });
    };
    s.term->core.events.pwd = [effect](const std::string& pwd) {
        effect(false, [pwd](CanvasView& v) { if (v.onPwd) v.onPwd(pwd); });
    };
    s.term->core.events.notification = [effect](const std::string& title, const std::string& body) {
        effect(false, [title, body](CanvasView& v) { if (v.onNotification) v.onNotification(title, body); });
    };
    s.term->core.events.progress = [effect](int state, int value) {
        effect(false, [state, value](CanvasView& v) { if (v.onProgress) v.onProgress(state, value); });
    };
    s.term->core.events.programStatus = [effect](std::string_view payload) {
        effect(false, [text = std::string(payload)](CanvasView& v) { if (v.onProgramStatus) v.onProgramStatus(text); });
    };
    s.term->core.events.commandFinished = [effect](std::optional<int> code) {
        effect(false, [code](CanvasView& v) { if (v.onCommandFinished) v.onCommandFinished(code); });
    };
    // OSC 52: the program copies to the clipboard (empty text clears it). Reads are never answered.
    s.term->core.events.clipboardWrite = [effect](const std::string& text) {
        effect(false, [text](CanvasView& v) {
            if (text.empty()) v.get_clipboard()->unset_content();
            else v.get_clipboard()->set_text(text);
        });
    };
    s.startWorker();
}

CanvasView::~CanvasView() {
    gridCatchUp_.disconnect();
    autoscrollTimer_.disconnect();
    blinkTimer_.disconnect();
    windowActive_.disconnect();
    g_signal_handlers_disconnect_by_data(im_, this);
    g_object_unref(im_);
    auto& s = *state_;
    s.alive = false;
    s.view = nullptr;
    s.stopWorker();
    if (s.shared) s.term->setWatcher(nullptr);
    s.host.reset();
}

namespace {

unsigned vtMods(Gdk::ModifierType state) {
    using M = Gdk::ModifierType;
    unsigned mods = 0;
    if ((state & M::SHIFT_MASK) == M::SHIFT_MASK) mods |= vt::ModShift;
    if ((state & M::CONTROL_MASK) == M::CONTROL_MASK) mods |= vt::ModCtrl;
    if ((state & M::ALT_MASK) == M::ALT_MASK) mods |= vt::ModAlt;
    if ((state & M::SUPER_MASK) == M::SUPER_MASK) mods |= vt::ModSuper;
    return mods;
}

bool shiftHeld(Gdk::ModifierType state) {
    return (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
}

// The key a key value stands for, with the text it types (none with Ctrl); nothing for a
// modifier alone.
std::optional<vt::KeyEvent> keyEventFor(guint keyval, Gdk::ModifierType state) {
    using vt::Key;
    vt::KeyEvent e;
    e.mods = vtMods(state);
    switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: e.key = Key::Enter; break;
    case GDK_KEY_Tab: e.key = Key::Tab; break;
    case GDK_KEY_ISO_Left_Tab: e.key = Key::Tab; e.mods |= vt::ModShift; break;
    case GDK_KEY_BackSpace: e.key = Key::Backspace; break;
    case GDK_KEY_Escape: e.key = Key::Escape; break;
    case GDK_KEY_Up: e.key = Key::Up; break;
    case GDK_KEY_Down: e.key = Key::Down; break;
    case GDK_KEY_Left: e.key = Key::Left; break;
    case GDK_KEY_Right: e.key = Key::Right; break;
    case GDK_KEY_Home: e.key = Key::Home; break;
    case GDK_KEY_End: e.key = Key::End; break;
    case GDK_KEY_Insert: e.key = Key::Insert; break;
    case GDK_KEY_Delete: e.key = Key::Delete; break;
    case GDK_KEY_Page_Up: e.key = Key::PageUp; break;
    case GDK_KEY_Page_Down: e.key = Key::PageDown; break;
    default:
        if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
            e.key = static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(keyval - GDK_KEY_F1));
        } else {
            gunichar typed = gdk_keyval_to_unicode(keyval);
            gunichar base = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
            if (!typed && !base) return std::nullopt;
            e.key = Key::Character;
            e.codepoint = base ? base : typed;
            if (typed && !(e.mods & vt::ModCtrl)) e.text = vt::utf8Encode(typed);
        }
    }
    return e;
}

char32_t firstScalar(const std::string& utf8) {
    if (utf8.empty()) return 0;
    return g_utf8_get_char_validated(utf8.c_str(), static_cast<gssize>(utf8.size()));
}

} // namespace

void CanvasView::setupInput() {
    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                         auto* view = static_cast<CanvasView*>(self);
                         if (view->keyTexts_) view->keyTexts_->push_back(text);
                         else view->sendTyped(text); // committed on its own, outside a key press
                     }),
                     this);
    g_signal_connect(im_, "preedit-changed", G_CALLBACK(+[](GtkIMContext* im, gpointer self) {
                         char* text = nullptr;
                         gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
                         static_cast<CanvasView*>(self)->setPreedit(text ? text : "");
                         g_free(text);
                     }),
                     this);
    g_signal_connect(im_, "preedit-end",
                     G_CALLBACK(+[](GtkIMContext*, gpointer self) { static_cast<CanvasView*>(self)->setPreedit({}); }), this);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this, keys](guint keyval, guint, Gdk::ModifierType state) {
            return keyPressed(keyval, state, const_cast<GdkEvent*>(keys->get_current_event()->gobj()));
        },
        false);
    add_controller(keys);

    keys->signal_modifiers().connect(
        [this](Gdk::ModifierType state) {
            mods_ = state;
            refreshHover();
            return false;
        },
        false);
    // On X11 the state a modifier's own release carries still holds that modifier.
    keys->signal_key_released().connect([this, keys](guint keyval, guint, Gdk::ModifierType state) {
        // The input method sees releases too; programs that asked for key releases get them.
        if (!gtk_im_context_filter_keypress(im_, const_cast<GdkEvent*>(keys->get_current_event()->gobj()))) {
            if (auto e = keyEventFor(keyval, state)) {
                e->action = vt::KeyAction::Release;
                e->text.clear();
                if (auto bytes = encodeKeyEvent(*e); !bytes.empty()) state_->writeProgram(bytes);
            }
        }
        using M = Gdk::ModifierType;
        M released{};
        switch (keyval) {
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: released = M::CONTROL_MASK; break;
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: released = M::SHIFT_MASK; break;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: released = M::ALT_MASK; break;
        case GDK_KEY_Super_L: case GDK_KEY_Super_R: released = M::SUPER_MASK; break;
        default: return;
        }
        mods_ = state & ~released;
        refreshHover();
    });

    auto focus = Gtk::EventControllerFocus::create();
    // The focus has moved only after these signals: look once it settled.
    auto settle = [this] {
        std::weak_ptr<State> weak = state_;
        Glib::signal_idle().connect_once([this, weak] {
            if (auto st = weak.lock(); st && st->alive) updateFocus();
        });
    };
    focus->signal_enter().connect(settle);
    focus->signal_leave().connect(settle);
    add_controller(focus);
    signal_map().connect([this] {
        windowActive_.disconnect();
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            windowActive_ = window->property_is_active().signal_changed().connect([this] { updateFocus(); });
        updateFocus();
    });
    signal_unmap().connect([this] {
        windowActive_.disconnect();
        updateFocus();
        blinkTimer_.disconnect();
        blinkArmedFor_.reset();
        if (blink_.setBlinking(false, CursorBlink::Clock::now())) pushBlink();
    });

    // Pointer motion: the link under the pointer is underlined while the link modifier is held.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this, motion](double x, double y) {
        lastPoint_ = {x, y};
        mods_ = motion->get_current_event_state();
        refreshHover();
        // A left drag reports its own motion.
        if (pressedButtons_ & (1u << 1)) return;
        auto held = (pressedButtons_ & (1u << 3))   ? vt::MouseButton::Middle
                    : (pressedButtons_ & (1u << 2)) ? vt::MouseButton::Right
                                                    : vt::MouseButton::None;
        reportMouse(vt::MouseAction::Motion, held, x, y, mods_);
    });
    motion->signal_leave().connect([this] {
        lastPoint_.reset();
        setHoverLink(std::nullopt);
    });
    add_controller(motion);

    // The left button selects (the selected text goes to the PRIMARY selection only), or opens
    // the link it pressed when the link modifier is held and it is released on the same cell.
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    drag->signal_drag_begin().connect([this, drag](double x, double y) {
        grab_focus();
        // The focus has settled once grab_focus returns: a program that asked for focus reports
        // hears of it before the press that brought it, not after the release.
        updateFocus();
        lastPoint_ = {x, y};
        linkGesture_ = false;
        linkPress_.reset();
        auto cell = cellAt(x, y);
        if (!cell) return;
        if (isLinkModifier(drag->get_current_event_state())) {
            bool linked;
            {
                std::lock_guard l(state_->term->lock);
                linked = state_->links.link(state_->term->core, cell->first, cell->second).has_value();
            }
            if (linked) {
                linkGesture_ = true;
                linkPress_ = cell;
                return;
            }
        }
        reportedDrag_ = reportMouse(vt::MouseAction::Press, vt::MouseButton::Left, x, y, drag->get_current_event_state());
        if (reportedDrag_) return;
        // Presses in quick succession on one spot count up: two select a word, three a line.
        auto now = std::chrono::steady_clock::now();
        int interval = 400;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, nullptr);
        bool again = lastPress_ && now - lastPress_->when < std::chrono::milliseconds(interval) &&
                     std::abs(lastPress_->cell.first - cell->first) <= 1 && lastPress_->cell.second == cell->second;
        clicks_ = again ? clicks_ % 3 + 1 : 1;
        lastPress_ = Press{now, *cell};
        {
            std::lock_guard l(state_->term->lock);
            auto p = state_->term->core.pointAtView(cell->first, cell->second);
            if (clicks_ == 2) state_->term->core.selectWord(p);
            else if (clicks_ == 3) state_->term->core.selectLine(p);
            else state_->term->core.select(p, p);
            dragAnchor_ = {p.line, p.col};
        }
        state_->request();
    });
    drag->signal_drag_update().connect([this, drag](double dx, double dy) {
        double sx, sy;
        drag->get_start_point(sx, sy);
        lastPoint_ = {sx + dx, sy + dy};
        if (linkGesture_) {
            // Leaving the pressed cell cancels the link press.
            if (linkPress_ && cellAt(sx + dx, sy + dy) != linkPress_) {
                linkPress_.reset();
                setHoverLink(std::nullopt);
            }
            return;
        }
        if (reportedDrag_) {
            reportMouse(vt::MouseAction::Motion, vt::MouseButton::Left, sx + dx, sy + dy, drag->get_current_event_state());
            return;
        }
        extendSelection(sx + dx, sy + dy);
        // Past the top or bottom edge the view scrolls while the button is held.
        autoscroll_ = sy + dy < 0 ? 1 : sy + dy >= get_height() ? -1 : 0;
        if (autoscroll_ && !autoscrollTimer_.connected())
            autoscrollTimer_ = Glib::signal_timeout().connect(
                [this] {
                    if (!autoscroll_ || !lastPoint_) return false;
                    {
                        std::lock_guard l(state_->term->lock);
                        state_->term->core.scrollViewport(autoscroll_);
                    }
                    extendSelection(lastPoint_->first, lastPoint_->second);
                    return true;
                },
                15);
    });
    drag->signal_drag_end().connect([this, drag](double dx, double dy) {
        if (linkGesture_) {
            linkGesture_ = false;
            auto press = std::exchange(linkPress_, std::nullopt);
            double sx, sy;
            drag->get_start_point(sx, sy);
            if (press && isLinkModifier(drag->get_current_event_state()) && cellAt(sx + dx, sy + dy) == press)
                openLinkAt(*press);
            refreshHover();
            return;
        }
        if (std::exchange(reportedDrag_, false)) {
            double sx, sy;
            drag->get_start_point(sx, sy);
            reportMouse(vt::MouseAction::Release, vt::MouseButton::Left, sx + dx, sy + dy, drag->get_current_event_state());
            return;
        }
        pressedButtons_ &= ~(1u << 1);
        autoscroll_ = 0;
        autoscrollTimer_.disconnect();
        std::string text;
        {
            std::lock_guard l(state_->term->lock);
            if (std::abs(dx) < 1 && std::abs(dy) < 1 && clicks_ == 1) state_->term->core.clearSelection();
            text = state_->term->core.selectionText();
        }
        if (!text.empty()) get_primary_clipboard()->set_text(text);
        state_->request();
    });
    add_controller(drag);

    // The middle and right buttons go to a program that tracks the mouse; otherwise the middle
    // button pastes the PRIMARY selection.
    auto buttons = Gtk::GestureClick::create();
    buttons->set_button(0);
    buttons->signal_pressed().connect([this, buttons](int, double x, double y) {
        auto which = buttons->get_current_button();
        if (which != GDK_BUTTON_MIDDLE && which != GDK_BUTTON_SECONDARY) return;
        auto button = which == GDK_BUTTON_MIDDLE ? vt::MouseButton::Middle : vt::MouseButton::Right;
        if (reportMouse(vt::MouseAction::Press, button, x, y, buttons->get_current_event_state())) return;
        if (button != vt::MouseButton::Middle) return;
        std::weak_ptr<State> weak = state_;
        auto primary = get_primary_clipboard();
        primary->read_text_async([this, weak, primary](Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                auto text = primary->read_text_finish(result);
                if (auto st = weak.lock(); st && st->alive && !text.empty()) paste(text.raw());
            } catch (const Glib::Error&) {
            }
        });
    });
    buttons->signal_released().connect([this, buttons](int, double x, double y) {
        auto which = buttons->get_current_button();
        if (which != GDK_BUTTON_MIDDLE && which != GDK_BUTTON_SECONDARY) return;
        auto button = which == GDK_BUTTON_MIDDLE ? vt::MouseButton::Middle : vt::MouseButton::Right;
        reportMouse(vt::MouseAction::Release, button, x, y, buttons->get_current_event_state());
    });
    add_controller(buttons);

    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    scroll->signal_scroll().connect(
        [this, scroll](double, double dy) {
            // GTK's positive delta scrolls down; rows count up into the scrollback.
            bool precise = scroll->get_unit() == Gdk::ScrollUnit::SURFACE;
            int rows = CanvasMouseInput::wheelRows(-dy, precise, state_->metrics.height, wheelAccumulator_);
            if (rows == 0) return true;
            auto state = scroll->get_current_event_state();
            auto [x, y] = lastPoint_.value_or(std::pair{0.0, 0.0});
            std::string bytes;
            bool tracking, alternate;
            {
                std::lock_guard l(state_->term->lock);
                const auto& modes = state_->term->core.modes();
                tracking = modes.mouse != vt::MouseTracking::None;
                alternate = state_->term->core.isAltScreen() && modes.altScroll;
                if (!tracking && alternate) bytes = CanvasMouseInput::altScrollBytes(rows, modes.cursorKeysApp);
                if (!tracking && !alternate) state_->term->core.scrollViewport(rows);
            }
            if (tracking)
                for (int i = 0; i < std::abs(rows); ++i)
                    sendMouse(vt::MouseAction::Press, rows > 0 ? vt::MouseButton::WheelUp : vt::MouseButton::WheelDown, x, y, state);
            if (!bytes.empty()) state_->writeProgram(bytes);
            refreshHover(); // other text is under the pointer now
            state_->request();
            return true;
        },
        false);
    add_controller(scroll);
}

// Moves the selection's free end to the cell at a point (clamped to the pane).
void CanvasView::extendSelection(double x, double y) {
    auto cell = cellAt(x, y, true);
    if (!cell) return;
    {
        std::lock_guard l(state_->term->lock);
        auto p = state_->term->core.pointAtView(cell->first, cell->second);
        if (clicks_ == 1 || p != vt::SelectionPoint{dragAnchor_.first, dragAnchor_.second})
            state_->term->core.select({dragAnchor_.first, dragAnchor_.second}, p);
    }
    state_->request();
}

// Reports a button or motion to a program that tracks the mouse, unless Shift is held (Shift
// always selects locally). True when the event went to the program.
bool CanvasView::reportMouse(vt::MouseAction action, vt::MouseButton button, double x, double y, Gdk::ModifierType state) {
    int bit = button == vt::MouseButton::Left ? 1 : button == vt::MouseButton::Right ? 2 : button == vt::MouseButton::Middle ? 3 : -1;
    if (bit > 0 && action == vt::MouseAction::Press) pressedButtons_ |= 1u << bit;
    if (bit > 0 && action == vt::MouseAction::Release) pressedButtons_ &= ~(1u << bit);
    bool reported;
    {
        std::lock_guard l(state_->term->lock);
        reported = state_->term->core.modes().mouse != vt::MouseTracking::None && !shiftHeld(state);
        if (reported && action != vt::MouseAction::Motion && state_->term->core.hasSelection()) state_->term->core.clearSelection();
    }
    if (reported) sendMouse(action, button, x, y, state);
    return reported;
}

void CanvasView::sendMouse(vt::MouseAction action, vt::MouseButton button, double x, double y, Gdk::ModifierType state) {
    auto cell = cellAt(x, y, true);
    if (!cell) return;
    vt::MouseEvent e;
    e.action = action;
    e.button = button;
    e.mods = vtMods(state);
    e.col = cell->first;
    e.row = cell->second;
    int scale = get_scale_factor();
    e.px = std::max(0, static_cast<int>((x - 2) * scale));
    e.py = std::max(0, static_cast<int>((y - 2) * scale));
    std::string bytes;
    {
        std::lock_guard l(state_->term->lock);
        bytes = vt::encodeMouse(e, state_->term->core.modes());
    }
    if (!bytes.empty()) state_->writeProgram(bytes);
    state_->request();
}

// Every key goes to the input method first (so compositions, dead keys and Ctrl+Shift+U work);
// what it commits is encoded with the key, and a key it ignores is encoded on its own.
bool CanvasView::keyPressed(guint keyval, Gdk::ModifierType state, GdkEvent* event) {
    unsigned mods = vtMods(state);
    // Copy and paste are explicit: Ctrl+Shift+C and Ctrl+Shift+V.
    if (mods == (vt::ModCtrl | vt::ModShift) && (keyval == GDK_KEY_C || keyval == GDK_KEY_c)) {
        copySelection();
        return true;
    }
    if (mods == (vt::ModCtrl | vt::ModShift) && (keyval == GDK_KEY_V || keyval == GDK_KEY_v)) {
        pasteClipboard();
        return true;
    }
    state_->probe.keyDown();
    const bool composingBefore = !preedit_.empty();
    // Alt+Left and Alt+Right move by words in shells and editors.
    if (!composingBefore && mods == vt::ModAlt && (keyval == GDK_KEY_Left || keyval == GDK_KEY_Right)) {
        sendTyped(keyval == GDK_KEY_Left ? "\x1b" "b" : "\x1b" "f");
        return true;
    }
    keyTexts_.emplace();
    bool consumed = gtk_im_context_filter_keypress(im_, event);
    std::vector<std::string> texts = std::move(*keyTexts_);
    keyTexts_.reset();
    const bool composingAfter = !preedit_.empty();
    auto key = keyEventFor(keyval, state);
    auto encodeEach = [&](const std::vector<std::string>& list) {
        for (const auto& text : list) {
            std::string bytes;
            if (key) {
                vt::KeyEvent e = *key;
                e.text = firstScalar(text) >= 0x20 ? text : std::string();
                bytes = encodeKeyEvent(e);
            }
            if (bytes.empty() && firstScalar(text) >= 0x20) bytes = text;
            sendTyped(bytes);
        }
    };
    if (!composingBefore && !composingAfter) {
        if (!texts.empty()) {
            encodeEach(texts);
            return true;
        }
        if (consumed) return true;
        if (!key) return false;
        std::string bytes = encodeKeyEvent(*key);
        if (bytes.empty()) return false;
        sendTyped(bytes);
        return true;
    }
    // A key that took part in a composition: control characters the method passed on are dropped.
    std::erase_if(texts, [](const std::string& t) {
        char32_t c = firstScalar(t);
        return c && c < 0x20 && g_utf8_strlen(t.c_str(), static_cast<gssize>(t.size())) == 1;
    });
    if (texts.empty()) return true; // the input method took the key
    if (!composingBefore) {
        encodeEach(texts);
        return true;
    }
    for (const auto& text : texts)
        sendTyped(text);
    // The key that ended the composition still moves, except a plain Left (it only left it).
    if (key && (key->key == vt::Key::Right || key->key == vt::Key::Up || key->key == vt::Key::Down ||
                (key->key == vt::Key::Left && key->mods != 0))) {
        vt::KeyEvent e = *key;
        e.text.clear();
        sendTyped(encodeKeyEvent(e));
    }
    return true;
}

std::string CanvasView::encodeKeyEvent(const vt::KeyEvent& e) {
    std::lock_guard l(state_->term->lock);
    return vt::encodeKey(e, state_->term->core.modes(), state_->term->core.keyboardFlags());
}

// Typed bytes end a selection and bring the view back to the bottom.
void CanvasView::sendTyped(const std::string& bytes) {
    if (bytes.empty()) return;
    bool changed;
    {
        std::lock_guard l(state_->term->lock);
        changed = !state_->term->core.isAtBottom() || state_->term->core.hasSelection();
        state_->term->core.scrollToBottom();
        state_->term->core.clearSelection();
    }
    state_->writeProgram(bytes);
    resetBlink(false);
    // A frame now would only hold back the one with the echo by a refresh.
    if (changed) state_->request();
}

void CanvasView::setPreedit(const std::string& text) {
    if (text == preedit_) return;
    preedit_ = text;
    std::u32string cps;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
        cps.push_back(g_utf8_get_char(p));
    {
        std::lock_guard l(state_->term->lock);
        state_->preedit = std::move(cps);
    }
    state_->request();
}

void CanvasView::on_realize() {
    Gtk::GLArea::on_realize();
    gtk_im_context_set_client_widget(im_, GTK_WIDGET(gobj()));
    make_current();
    if (GError* error = gtk_gl_area_get_error(gobj())) {
        g_warning("canvas pane: no OpenGL context: %s", error->message);
        return;
    }
    auto& s = *state_;
    // The program and the atlas's texture are shared: per pane they cost megabytes each.
    s.program = acquireProgram();
    glGenVertexArrays(1, &s.vao);
    glGenBuffers(1, &s.vbo);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    auto attrib = [](GLuint index, int count, GLenum type, bool normalised, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, count, type, normalised ? GL_TRUE : GL_FALSE, sizeof(Instance),
                              reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(index, 1);
    };
    attrib(0, 3, GL_FLOAT, false, offsetof(Instance, col));
    attrib(1, 4, GL_FLOAT, false, offsetof(Instance, glyphX));
    attrib(2, 2, GL_FLOAT, false, offsetof(Instance, offsetX));
    attrib(3, 4, GL_UNSIGNED_BYTE, true, offsetof(Instance, fg));
    attrib(4, 4, GL_UNSIGNED_BYTE, true, offsetof(Instance, bg));
    attrib(5, 1, GL_FLOAT, false, offsetof(Instance, decoration));
    glBindVertexArray(0);
    s.vboBytes = 0;
    s.bufferedCells = 0;
    {
        // A new buffer: the last frame has to be built and uploaded again.
        std::lock_guard l(s.term->lock);
        s.hoverChanged = true;
    }
    s.request();
    auto& g = *s.glyphs;
    if (g.textureUsers++ == 0) {
        glGenTextures(1, &g.texture);
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g.uploaded = 0;
    }
    s.texture = g.texture;
}

void CanvasView::on_unrealize() {
    gtk_im_context_set_client_widget(im_, nullptr);
    make_current();
    auto& s = *state_;
    if (!has_error() && s.program) {
        glDeleteBuffers(1, &s.vbo);
        glDeleteVertexArrays(1, &s.vao);
        releaseProgram();
        auto& g = *s.glyphs;
        if (g.textureUsers > 0 && --g.textureUsers == 0) {
            glDeleteTextures(1, &g.texture);
            g.texture = 0;
        }
    }
    s.program = s.vao = s.vbo = s.texture = 0;
    Gtk::GLArea::on_unrealize();
}

// A new size gets new GL buffers whose pixels are undefined until something renders into them,
// and the grid is decided in on_resize, which runs only with a render. Render in the same frame,
// so a growing pane shows its background around the old grid while the grid waits for the
// throttle.
void CanvasView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::GLArea::size_allocate_vfunc(width, height, baseline);
    if (std::exchange(allocated_, {width, height}) != std::pair{width, height}) queue_render();
}

void CanvasView::on_resize(int width, int height) {
    pendingSize_ = {width, height};
    // The first grid is applied at once; a burst of changes is throttled.
    if (!hasGrid_ || gridThrottle_.sizeChanged(GridThrottle::Clock::now())) applyGrid();
    gridCatchUp_.disconnect();
    if (auto at = gridThrottle_.catchUpAt()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - GridThrottle::Clock::now()).count();
        gridCatchUp_ = Glib::signal_timeout().connect(
            [this] {
                gridThrottle_.cancel();
                applyGrid();
                return false;
            },
            static_cast<unsigned>(std::max<long long>(wait, 1)));
    }
    state_->request();
}

void CanvasView::applyGrid() {
    auto& s = *state_;
    auto [width, height] = pendingSize_;
    int scale = get_scale_factor();
    if (width / scale < 4 + s.metrics.width || height / scale < 4 + s.metrics.height) return; // not one cell yet
    int cols = std::max(1, (width / scale - 4) / s.metrics.width);
    int rows = std::max(1, (height / scale - 4) / s.metrics.height);
    hasGrid_ = true;
    bool changed;
    {
        std::lock_guard l(s.term->lock);
        changed = cols != s.term->core.cols() || rows != s.term->core.rows();
        if (changed) s.term->core.resize(cols, rows);
    }
    if (changed) {
        if (s.host)
            s.host->resize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows),
                           static_cast<std::uint16_t>(std::min(65535, cols * s.metrics.width)),
                           static_cast<std::uint16_t>(std::min(65535, rows * s.metrics.height)));
        if (onGridChange) onGridChange(cols, rows);
    }
    s.request();
}

void CanvasView::updateFocus() {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    bool focused = get_mapped() && window && window->is_active() && has_focus();
    if (focused == focused_) return;
    focused_ = focused;
    state_->focused = focused;
    if (focused) gtk_im_context_focus_in(im_);
    else gtk_im_context_focus_out(im_);
    resetBlink(false);
    std::string report;
    {
        std::lock_guard l(state_->term->lock);
        report = vt::encodeFocus(focused, state_->term->core.modes());
    }
    if (!report.empty()) state_->writeProgram(report);
    state_->request();
    if (onFocusChange) onFocusChange(focused);
}

void CanvasView::afterFrame() {
    if (focused_) {
        int cx, cy;
        {
            std::lock_guard l(state_->term->lock);
            cx = state_->term->core.cursorX();
            cy = state_->term->core.cursorY();
        }
        const auto& m = state_->metrics;
        GdkRectangle where{2 + cx * m.width, 2 + cy * m.height, m.width, m.height};
        gtk_im_context_set_cursor_location(im_, &where);
    }
    auto now = CursorBlink::Clock::now();
    bool changed = false;
    if (state_->frameHadOutput.exchange(false)) changed |= blink_.reset(now, true);
    changed |= blink_.setBlinking(state_->cursorBlinks && get_mapped(), now);
    if (changed) pushBlink();
    scheduleBlink();
}

void CanvasView::resetBlink(bool throttled) {
    if (blink_.reset(CursorBlink::Clock::now(), throttled)) pushBlink();
    scheduleBlink();
}

void CanvasView::pushBlink() {
    state_->blinkOn = blink_.visible();
    state_->request();
}

// One timer, armed for the next flip; re-armed only when that moment moves.
void CanvasView::scheduleBlink() {
    auto next = blink_.nextFlip();
    if (next == blinkArmedFor_) return;
    blinkTimer_.disconnect();
    blinkArmedFor_ = next;
    if (!next) return;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - CursorBlink::Clock::now()).count();
    blinkTimer_ = Glib::signal_timeout().connect(
        [this] {
            blinkArmedFor_.reset();
            if (blink_.tick(CursorBlink::Clock::now())) pushBlink();
            scheduleBlink();
            return false;
        },
        static_cast<unsigned>(std::max<long long>(wait, 1)));
}

bool CanvasView::on_render(const Glib::RefPtr<Gdk::GLContext>&) {
    auto& s = *state_;
    int scale = get_scale_factor();
    glViewport(0, 0, get_width() * scale, get_height() * scale); // the area does not set it for us
    std::uint32_t clear = s.clearColor;
    glClearColor(((clear >> 16) & 0xff) / 255.f, ((clear >> 8) & 0xff) / 255.f, (clear & 0xff) / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!s.program) return true;
    std::size_t count = 0;
    std::vector<KeyLatencyProbe::Key> keys;
    bool stale = false;
    {
        std::lock_guard f(s.frameLock);
        std::lock_guard g(s.glyphs->lock);
        // Another pane's glyphs made the shared atlas start over: this frame's glyph places
        // are stale, so it is built again instead of drawn.
        stale = s.atlas && s.atlas->generation() != s.frameGeneration;
        if (!stale && s.atlas && s.atlas->contentVersion() != s.glyphs->uploaded) {
            glBindTexture(GL_TEXTURE_2D, s.texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, s.atlas->size(), s.atlas->size(), 0, GL_RED, GL_UNSIGNED_BYTE,
                         s.atlas->pixels().data());
            s.glyphs->uploaded = s.atlas->contentVersion();
        }
        if (!stale) {
            glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
            if (s.frameFresh) {
                std::size_t bytes = s.frame.size() * sizeof(Instance);
                if (bytes > s.vboBytes) {
                    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), s.frame.data(), GL_STREAM_DRAW);
                    s.vboBytes = bytes;
                } else if (bytes) {
                    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), s.frame.data());
                }
                s.bufferedCells = s.frame.size();
                std::vector<Instance>().swap(s.frame);
                s.frameFresh = false;
            }
            count = s.bufferedCells;
            keys = std::exchange(s.frameKeys, {});
            s.changesDrawn = s.frameChanges;
        }
    }
    if (stale) {
        {
            std::lock_guard l(s.workLock);
            s.frameTaken = true;
        }
        s.request();
        return true;
    }
    glUseProgram(s.program);
    glUniform2f(glGetUniformLocation(s.program, "cellSize"), static_cast<float>(s.metrics.width * scale),
                static_cast<float>(s.metrics.height * scale));
    glUniform2f(glGetUniformLocation(s.program, "viewport"), static_cast<float>(get_width() * scale),
                static_cast<float>(get_height() * scale));
    glUniform2f(glGetUniformLocation(s.program, "padding"), 2.0f * scale, 2.0f * scale);
    glUniform1f(glGetUniformLocation(s.program, "underlineY"), static_cast<float>(s.metrics.underlinePosition * scale));
    glUniform1f(glGetUniformLocation(s.program, "lineWidth"), static_cast<float>(s.metrics.underlineThickness * scale));
    glUniform1i(glGetUniformLocation(s.program, "atlas"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glBindVertexArray(s.vao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(count)); // the pane's one draw
    glBindVertexArray(0);
    ++s.drawn;
    s.probe.end(keys, true);
    {
        std::lock_guard l(s.workLock);
        s.frameTaken = true;
    }
    s.workCv.notify_one();
    return true;
}

void CanvasView::setColors(std::uint32_t foreground, std::uint32_t background,
                           const std::array<std::uint32_t, 16>& palette) {
    auto rgb = [](std::uint32_t v) {
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    {
        std::lock_guard l(state_->term->lock);
        auto& t = state_->theme;
        t.fg = rgb(foreground);
        t.bg = rgb(background);
        for (std::size_t i = 0; i < 16; ++i)
            t.base[i] = rgb(palette[i]);
        state_->hoverChanged = true; // every row again, in the new colours
    }
    state_->clearColor = background & 0xffffff;
    state_->request();
}

std::array<std::uint32_t, 16> CanvasView::defaultPalette() {
    std::array<std::uint32_t, 16> out;
    for (std::size_t i = 0; i < 16; ++i)
        out[i] = std::uint32_t(kBasePalette[i].r) << 16 | std::uint32_t(kBasePalette[i].g) << 8 | kBasePalette[i].b;
    return out;
}

void CanvasView::copySelection() {
    if (auto text = selectionText(); !text.empty()) get_clipboard()->set_text(text);
}

void CanvasView::pasteClipboard() {
    std::weak_ptr<State> weak = state_;
    auto clipboard = get_clipboard();
    clipboard->read_text_async([this, weak, clipboard](Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            auto text = clipboard->read_text_finish(result);
            if (auto st = weak.lock(); st && st->alive) paste(text.raw());
        } catch (const Glib::Error&) {
        }
    });
}

void CanvasView::paste(std::string_view text) {
    std::string bytes;
    {
        std::lock_guard l(state_->term->lock);
        bytes = vt::encodePaste(text, state_->term->core.modes());
        state_->term->core.scrollToBottom();
    }
    if (!bytes.empty()) state_->writeProgram(bytes);
}

std::string CanvasView::visibleText() const {
    std::lock_guard l(state_->term->lock);
    return state_->term->core.viewportText();
}

std::string CanvasView::selectionText() const {
    std::lock_guard l(state_->term->lock);
    return state_->term->core.selectionText();
}

int CanvasView::cols() const {
    std::lock_guard l(state_->term->lock);
    return state_->term->core.cols();
}

int CanvasView::rows() const {
    std::lock_guard l(state_->term->lock);
    return state_->term->core.rows();
}

std::uint64_t CanvasView::framesDrawn() const { return state_->drawn; }

std::uint64_t CanvasView::changesDrawn() const { return state_->changesDrawn; }

std::pair<std::string, std::uint64_t> CanvasView::visibleTextAndChanges() const {
    std::lock_guard l(state_->term->lock);
    return {state_->term->core.viewportText(), state_->term->core.changeCount()};
}

std::optional<std::string> CanvasView::hoveredLink() const {
    if (!hoverLink_) return std::nullopt;
    return hoverLink_->url;
}

std::optional<CanvasView::CellPos> CanvasView::cellAt(double x, double y) const { return cellAt(x, y, false); }

// Clamped, a point outside the pane (a drag past its edge) gives the nearest cell.
std::optional<CanvasView::CellPos> CanvasView::cellAt(double x, double y, bool clamp) const {
    if (!clamp && (x < 0 || y < 0 || x >= get_width() || y >= get_height())) return std::nullopt;
    const auto& m = state_->metrics;
    if (m.width <= 0 || m.height <= 0) return std::nullopt;
    std::lock_guard l(state_->term->lock);
    int col = std::min(state_->term->core.cols() - 1, static_cast<int>(std::max(x - 2, 0.0) / m.width));
    int row = std::min(state_->term->core.rows() - 1, static_cast<int>(std::max(y - 2, 0.0) / m.height));
    return CellPos{col, row};
}

// Ctrl alone; Ctrl+Shift while the program tracks the mouse, so a plain Ctrl-click still
// reaches the program.
bool CanvasView::isLinkModifier(Gdk::ModifierType state) const {
    using M = Gdk::ModifierType;
    auto held = state & (M::SHIFT_MASK | M::CONTROL_MASK | M::ALT_MASK | M::SUPER_MASK | M::META_MASK);
    bool tracking;
    {
        std::lock_guard l(state_->term->lock);
        tracking = state_->term->core.modes().mouse != vt::MouseTracking::None;
    }
    return held == (tracking ? (M::CONTROL_MASK | M::SHIFT_MASK) : M::CONTROL_MASK);
}

void CanvasView::refreshHover() {
    if (!isLinkModifier(mods_) || !lastPoint_) return setHoverLink(std::nullopt);
    auto cell = cellAt(lastPoint_->first, lastPoint_->second);
    if (!cell) return setHoverLink(std::nullopt);
    // During a link press only the pressed cell counts.
    if (linkGesture_ && cell != linkPress_) return setHoverLink(std::nullopt);
    if (hoverLink_ && hoverCell_ == cell) return;
    hoverCell_ = cell;
    std::optional<vt::VtLink> link;
    {
        std::lock_guard l(state_->term->lock);
        link = state_->links.link(state_->term->core, cell->first, cell->second);
    }
    setHoverLink(std::move(link));
}

void CanvasView::setHoverLink(std::optional<vt::VtLink> link) {
    if (!link) {
        hoverCell_.reset();
        if (!hoverLink_) return;
        hoverLink_.reset();
    } else {
        if (hoverLink_ == link) return;
        hoverLink_ = std::move(link);
    }
    set_cursor(hoverLink_ ? "pointer" : "text");
    {
        std::lock_guard l(state_->term->lock);
        state_->hoverCells = hoverLink_ ? hoverLink_->hoverCells() : std::map<int, std::set<int>>{};
        state_->hoverChanged = true;
    }
    state_->request();
}

void CanvasView::openLinkAt(CellPos cell) {
    std::optional<vt::VtLink> link;
    std::string pwd;
    {
        std::lock_guard l(state_->term->lock);
        link = state_->links.link(state_->term->core, cell.first, cell.second);
        pwd = state_->term->core.pwd();
    }
    if (!link || !onOpenURL) return;
    if (auto url = vt::linkTarget(link->url, link->isHyperlink, pwd, Glib::get_home_dir())) onOpenURL(*url);
}

} // namespace orvane::canvas
