// Prints what the show makes of a module: its length, its orders, its
// subsongs and the cue sheet it would play by, one "name value" a line.
// Usage: print_cue_sheet MODULE [SUBSONG]
#include <cstdio>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <string>

#include "music/module_file.h"
#include "music/song.h"
#include "show/cues.h"
#include "show/show.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: print_cue_sheet MODULE [SUBSONG]\n");
        return 2;
    }
    std::string error;
    // Opens the module apart from the Song so the module-wide facts printed below (type, subsong
    // count, order-list length) can be read; on failure `error` holds the reason.
    const auto module = zelkar::open_module(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    try {
        // `std::stoi` throws on a non-numeric subsong such as "x"; the catch below turns that into
        // exit status 1.
        const int subsong = argc == 3 ? std::stoi(argv[2]) : 0;
        zelkar::Song song;
        const bool loaded = song.load(argv[1], 44100, zelkar::SongChoice{subsong, false}, error);
        const zelkar::SongRows timeline = song.rows();
        // A rate of 0 means no timeline; checking it also keeps the millisecond division below
        // from dividing by zero.
        if (!loaded || timeline.rate == 0) {
            std::fprintf(stderr, "no timeline for subsong %d\n", subsong);
            return 1;
        }
        // No request is passed, so the rule comes from the song itself, as `print_cue_sheet` has
        // no way to give cues by hand.
        const zelkar::CueSheet sheet = zelkar::make_cue_sheet(timeline, zelkar::written_cues, {});
        std::set<int> orders;
        // The set counts each order once, even one played again, while `rows_played` counts every
        // row start.
        for (const zelkar::RowStart& row : timeline.rows) orders.insert(row.order);
        const char* rules[] = {"written", "orders", "rows", "times", "by_hand"};
        std::printf("type %s\n", module->get_metadata("type").c_str());
        std::printf("subsongs %d\n", module->get_num_subsongs());
        std::printf("order_list %d\n", module->get_num_orders());
        std::printf("orders_played %zu\n", orders.size());
        std::printf("rows_played %zu\n", timeline.rows.size());
        // Multiplies before dividing to keep whole milliseconds: 15876 frames at 44100 Hz give
        // 15876000 / 44100 = 360 ms.
        std::printf("length_ms %lld\n", static_cast<long long>(timeline.end_sample_frame * 1000 / timeline.rate));
        std::printf("rule %s\n", rules[static_cast<int>(sheet.rule)]);
        for (const zelkar::Cue& cue : sheet.cues) {
            if (cue.by == zelkar::Cue::By::order) {
                std::printf("cue order %d\n", cue.order);
            } else {
                std::printf("cue ms %u\n", cue.ms);
            }
        }
        // The last cue is the close, so this prints when the show would end.
        std::printf("close_ms %.0f\n", 1000.0 * zelkar::cue_seconds(sheet.cues.back(), timeline));
        // Where each of orders 11, 30, 46 and 59 is first heard, for the written cues' shares.
        for (const int order : {11, 30, 46, 59}) {
            // Rows are in play order, so the first match is where the order is first heard; an
            // order never played prints no line.
            for (const zelkar::RowStart& row : timeline.rows) {
                if (row.order == order) {
                    std::printf("order_start %d %lld\n", order, static_cast<long long>(row.start_sample_frame));
                    break;
                }
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
