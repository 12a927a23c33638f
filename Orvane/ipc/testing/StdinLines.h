#pragma once

// The command loop of the test hosts: each line of standard input goes to the handler; end of
// input, SIGTERM and SIGINT stop the loop.
#include <glib-unix.h>
#include <glib.h>

#include <functional>
#include <string>

namespace orvane::testing {

struct StdinLines {
    GMainLoop* loop = nullptr;
    std::function<void(const std::string&)> handler;

    static gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
        auto* self = static_cast<StdinLines*>(data);
        if (condition & G_IO_IN) {
            gchar* text = nullptr;
            gsize length = 0;
            GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
            if (status == G_IO_STATUS_NORMAL && text) {
                std::string line(text, length);
                g_free(text);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                self->handler(line);
                return G_SOURCE_CONTINUE;
            }
            g_free(text);
            if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
        }
        g_main_loop_quit(self->loop); // end of input
        return G_SOURCE_REMOVE;
    }
    static gboolean onTerminate(gpointer data) {
        g_main_loop_quit(static_cast<StdinLines*>(data)->loop);
        return G_SOURCE_REMOVE;
    }

    // Runs the loop until input ends or the process is told to stop.
    void run() {
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, this);
        g_unix_signal_add(SIGTERM, onTerminate, this);
        g_unix_signal_add(SIGINT, onTerminate, this);
        g_main_loop_run(loop);
        g_io_channel_unref(input);
    }
};

} // namespace orvane::testing
