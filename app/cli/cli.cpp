// The command line: subcommands and their options (CLI11), and the exit statuses.
#include <csignal>
#include <cstdio>
#include <exception>

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/cli/frame_stats.h"
#include "app/cli/settings_edit.h"
#include "app/common/errors.h"
#include "app/common/interrupt.h"

namespace glmapp {

namespace {

// Options listed under one heading of a command's help.
struct OptionGroup {
    // Held by reference, so a group is a short-lived helper: it must be used up while the command
    // it names still exists, as in the functions below.
    CLI::App& command;
    const char* heading;

    // CLI11 keeps a reference to value and converts the argument to T while parsing. The returned
    // option lets a caller chain a check or a type name onto it.
    template <class T>
    CLI::Option* Option(const char* names, T& value, const char* text) {
        return command.add_option(names, value, text)->group(heading);
    }
    // A bool flag takes no value: naming it sets the field to true, and leaving it out keeps what
    // the struct started with.
    CLI::Option* Flag(const char* names, bool& value, const char* text) {
        return command.add_flag(names, value, text)->group(heading);
    }
};

// Shared by `filter` and `scene new`, so both accept the same names and values. The fields are
// filled only when the command line is parsed, which means channels has to outlive this call.
void AddChannelOptions(CLI::App& command, ChannelArgs& channels) {
    OptionGroup group{command, "Channels"};
    group.Option("--depth-channel", channels.depthChannel,
                 "Channel holding the depth (default: Z, or <layer>.Depth.Z)");
    group.Option("--id-channel", channels.idChannel,
                 "Channel holding the object IDs (default: objectId, or <layer>.IndexOB.X)");
    // The membership check runs during parsing, so another word, such as "metres", is refused as a
    // usage error before a command starts.
    group.Option("--depth-convention", channels.depthConvention,
                 "How the depth reads: camera-z (negative in front of the camera) or "
                 "distance (positive along the view axis); default: the recognised layout's")
        ->check(CLI::IsMember({"camera-z", "distance"}));
    // The field is an optional number: left unset it means "use the default", which no special
    // number could say as plainly. `scene new` stores a background depth only when one was typed.
    group.Option("--background-depth", channels.backgroundDepth,
                 "Distance from which a depth counts as background (default 1e10 for "
                 "distances, none for camera-z)");
}

// The range includes both ends, so 1 and 1024 pass while 0 and 1025 are refused while parsing. The
// check looks only at a value that was typed; without the option, threads keeps the struct's
// initial value, whatever the range says.
void AddThreads(CLI::App& command, int& threads) {
    command.add_option("--threads", threads, "Processor count the filter uses (default: all the process may use)")
        ->check(CLI::Range(1, 1024));
}

// Shared by `filter` and `render`, which hand the filled FarmArgs to a FarmRun together with their
// whole frame list. The sharing out happens there, not here.
void AddFarmOptions(CLI::App& command, FarmArgs& farm) {
    OptionGroup group{command, "Farm"};
    // Taken as plain text: type_name changes only what the help shows and checks nothing. A
    // malformed share therefore gets through the parser and has to be caught by the code that
    // reads farm.task.
    group.Option("--task", farm.task,
                 "I/N: work on share I (from 0) of N of the frames; 'slurm' for this job array task's share")
        ->type_name("I/N|slurm");
    // With 6 frames and N = 2, interleave gives share 0 the first, third and fifth frames, while
    // chunk gives it the first three.
    group.Option("--split", farm.split,
                 "How the frames are shared out: interleave (every N-th frame, the default) or chunk "
                 "(N runs of consecutive frames)")
        ->check(CLI::IsMember({"interleave", "chunk"}));
    group.Flag("--skip-existing", farm.skipExisting,
               "Leave alone a frame whose output exists and reads to its end");
    group.Option("--manifest", farm.manifest,
                 "JSON file listing each frame's input, output, status and seconds, rewritten after every frame");
    group.Flag("--create-folders", farm.createFolders, "Make the output folders that do not exist");
}

// Appended to the footers of both commands that take the farm options, so a change to the statuses
// or the result line needs only this one text changed.
const char* kFarmHelp =
    "Farm: with --task each frame gets a line 'Result: FRAME STATUS SECONDS OUTPUT' (done, skipped, "
    "failed or retry), progress runs over the task's whole share, and the exit status is 75 when "
    "every failed frame may pass on a later try (its input is missing, or memory ran out). Without "
    "--threads, SLURM_CPUS_PER_TASK sets the processor count.";

const char* kFrameHelp =
    "Frame lists: 12, 1-100, 1-100x5 (every fifth), 3,5,9-12. File patterns: shot.####.exr or "
    "shot.%04d.exr (the frame zero-padded to 4 digits).";

}  // namespace

// Runs in three stages: declare the commands and bind their options to local structs, parse, then
// call the one command that was chosen. What a command throws is turned into a message on stderr
// and an exit status here, so the commands themselves need no top-level handlers.
int RunCommandLine(int argc, char** argv) {
    // A reader of the messages that goes away (`| head`, a farm's closed log pipe) must not end
    // a sequence: the frames are the work, the messages are only lost.
    std::signal(SIGPIPE, SIG_IGN);
    NoteStartupMemory();
    CLI::App app{"glimmerlens: lens de-focus (depth of field) for rendered frames, through the "
                 "Glimmerlens filter module"};
    app.name("glimmerlens");
    // Sets both the least and the greatest number of commands to one. Running the program with no
    // command is therefore a parse error and ends with the usage status.
    app.require_subcommand(1);
    // Lets a command pass an option it does not know up to its parent, so that --module may stand
    // after the command name as well as before it. Commands inherit this setting when they are
    // created, so the call must stay ahead of the add_subcommand calls.
    app.fallthrough();
    // Bound to the parser by reference, like the argument structs below. They are all locals of
    // this function so that they live through the parse and the command that reads them.
    GlobalOptions global;
    app.add_option("--module", global.modulePath,
                   "Filter module to load (default: Glimmerlens.flt beside the program or in ../lib)");
    app.footer("Run 'glimmerlens COMMAND --help' for a command's options. Exit status: 0 when every "
               "frame was written, 1 on failures, 2 for usage errors, 130 when interrupted (143 for "
               "SIGTERM); with --task, 75 when a later try may write the frames that failed.");

    DemoArgs demo;
    CLI::App* demoCommand = app.add_subcommand("demo", "Render the bundled demo scene and write it before and after the filter as PNG");
    demoCommand->add_option("-o,--output", demo.outDir, "Folder for demo_before.png and demo_after.png (default: glimmerlens-demo)");
    AddThreads(*demoCommand, demo.threads);

    FilterArgs filter;
    CLI::App* filterCommand = app.add_subcommand("filter", "Run the filter on frame files, without a scene");
    // A positional argument: its name has no dashes, so the first free-standing word is the input.
    // The text is only stored here; whether it is a pattern, and whether that agrees with
    // --frames, is checked when the frames are planned.
    filterCommand->add_option("IN", filter.in, "Input frame (OpenEXR, TIFF, PNG, ...), or a pattern with --frames")->required();
    filterCommand->add_option("-o,--output", filter.out, "Output frame, or a pattern with --frames; its extension sets the format")->required();
    filterCommand->add_option("--preset", filter.preset, "Preset file (.glm) applied over the default settings");
    // The option collects into a list, and a list option would normally go on taking the words
    // that follow. With extra arguments off, each --set takes exactly one, so in `--set
    // apertureSize=40 render.exr` the file name is still read as IN.
    filterCommand->add_option("--set", filter.sets, "FIELD=VALUE: a setting, applied after the preset (repeatable)")
        ->allow_extra_args(false)
        ->type_name("FIELD=VALUE");
    // The four focus options only fill filter.focus. Nothing here stops two of them being given
    // together; RunFilter builds a FocusPlan from them before it loads the module.
    filterCommand->add_option("--focus-id", filter.focus.id, "Keep the object of this ID in focus (sets linkId)");
    filterCommand->add_option("--focus-distance", filter.focus.distance,
                              "Keep this distance before the camera in focus (scene units along the view axis)")
        ->type_name("D");
    filterCommand->add_option("--focus-range", filter.focus.range,
                              "Keep the distances from NEAR to FAR before the camera in focus")
        ->type_name("NEAR,FAR");
    filterCommand->add_option("--focus-at", filter.focus.at,
                              "Keep the object under this pixel in focus (column, row from the top left), "
                              "as the dialog's ID picker does")
        ->type_name("X,Y");
    filterCommand->add_option("--mask", filter.mask, "Grey mask image (or a pattern with --frames): where the filter applies");
    filterCommand->add_option("--frames", filter.frames, "Frames to filter when IN and OUT are patterns");
    filterCommand->add_option("--exposure", filter.channels.exposureEv,
                              "Stops applied to the colour before it becomes 16-bit (undone on writing)");
    AddThreads(*filterCommand, filter.threads);
    filterCommand->add_flag("--stats", filter.stats, "Print each frame's read, filter and write times and the peak memory");
    AddChannelOptions(*filterCommand, filter.channels);
    AddFarmOptions(*filterCommand, filter.farm);
    // Starting from a std::string makes the + signs join text. The list of names comes from
    // SettingNames(), so the help need not be edited when a setting is added there.
    filterCommand->footer(std::string("Settings for --set: ") + SettingNames() +
                          ". Arrays take one value per element (defocusTint=1,0.5,0) or an element "
                          "(forceFocusIds[0]=7); booleans 0 or 1.\n" + kFrameHelp + "\n" + kFarmHelp +
                          "\nExample: glimmerlens filter render.exr -o out.exr --focus-id 6 --set apertureSize=40");

    RenderArgs render;
    CLI::App* renderCommand = app.add_subcommand("render", "Render a scene's frames through its queue of filter events");
    renderCommand->add_option("SCENE", render.scene, "Scene file")->required();
    renderCommand->add_option("-o,--output", render.out, "Output pattern (default: SCENE-NAME.####.png, or the extension of the scene's frames)");
    renderCommand->add_option("--frames", render.frames, "Frames to render (default: the scene's range)");
    AddThreads(*renderCommand, render.threads);
    renderCommand->add_flag("--stats", render.stats, "Print each frame's times and the peak memory");
    AddFarmOptions(*renderCommand, render.farm);
    // The conversion is needed: a const char* and a literal cannot be added directly.
    renderCommand->footer(std::string(kFrameHelp) + "\n" + kFarmHelp);

    CLI::App* sceneCommand = app.add_subcommand("scene", "Make or show a scene file");
    // `scene` does nothing by itself, so it asks for exactly one of its own commands; a bare
    // `glimmerlens scene` is a usage error.
    sceneCommand->require_subcommand(1);
    SceneNewArgs sceneNew;
    CLI::App* newCommand = sceneCommand->add_subcommand("new", "Make a scene with one filter event at default settings");
    newCommand->add_option("SCENE", sceneNew.scene, "Scene file to write")->required();
    newCommand->add_option("--from", sceneNew.from, "Frames on disk the scene reads (a file or a pattern such as shot.####.exr)");
    newCommand->add_flag("--force", sceneNew.force, "Replace an existing scene file");
    AddChannelOptions(*newCommand, sceneNew.channels);
    std::string showPath;
    CLI::App* showCommand = sceneCommand->add_subcommand("show", "Print a scene and its queue, each event's settings decoded");
    showCommand->add_option("SCENE", showPath, "Scene file")->required();

    SetupArgs setup;
    CLI::App* setupCommand = app.add_subcommand(
        "setup", "Open the settings dialog of one filter event of a scene; OK saves the scene");
    setupCommand->add_option("SCENE", setup.scene, "Scene file")->required();
    // No range check is possible here, since the number of events is known only once the scene is
    // loaded. RunSetup compares the number with the queue.
    setupCommand->add_option("--event", setup.event, "The filter event to set up, 1 for the first of the queue (default 1)");
    // Stored as an optional, so that a typed frame number, even 0, can be told from none. RunSetup
    // falls back to the scene's start frame.
    setupCommand->add_option("--frame", setup.frame, "The current time as a frame: what the preview and the host's window show (default: the scene's start frame)");
    setupCommand->footer(
        "The dialog opens beside a small window showing the scene's unfiltered frame. Its preview "
        "pane renders the queue up to this event through the filter (click it; right-click for a "
        "fresh frame); \"ID\" then a click on the pane locks the focus on an object's ID; \"Set "
        "Link\" locks it on named objects of the scene. After \"OK\" the event's settings are "
        "saved in the scene file (written beside it and renamed over it); after \"Cancel\" the "
        "file is left as it was. Needs a display (DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM); "
        "without one the command exits with status 2.\n"
        "Example: glimmerlens setup examples/demo.glmscene.json --event 1");

    CLI::App* aboutCommand = app.add_subcommand("about", "Show the filter's About box");
    aboutCommand->footer("Needs a display, as setup does.");

    try {
        // Help requests also leave through an exception: CLI11 reports --help as a ParseError with
        // status 0, so the handler below serves success as well as failure.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit() prints the help or the error and returns CLI11's own code, which is above 100 for
        // a bad command line. Those codes are folded into the one usage status: `--threads 0`
        // fails validation with 105 and ends as kExitUsage.
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }

    try {
        // A command converts to true when it was named on the command line. Since exactly one is
        // allowed, the order of these tests does not matter.
        if (*demoCommand) return RunDemo(global, demo);
        if (*filterCommand) return RunFilter(global, filter);
        if (*renderCommand) return RunRender(global, render);
        // The two commands under `scene` are tested directly. Their parent is true for both and
        // could not tell them apart.
        if (*newCommand) return RunSceneNew(global, sceneNew);
        if (*showCommand) return RunSceneShow(showPath);
        if (*setupCommand) return RunSetup(global, setup);
        if (*aboutCommand) return RunAbout(global);
    } catch (const Error& error) {
        // Handlers are tried from the top, so this one must stay ahead of the general
        // std::exception handler: here the error chooses its own exit status, there the status is
        // fixed.
        std::fprintf(stderr, "glimmerlens: %s\n", error.what());
        return error.ExitStatus();
    } catch (const Interrupted&) {
        std::fprintf(stderr, "glimmerlens: interrupted; the frame in progress was not written\n");
        return InterruptExitStatus();
    } catch (const std::exception& error) {
        // Catches what the standard library throws, such as std::bad_alloc or a filesystem error,
        // so that it ends in a message and a failure status instead of terminating the program.
        std::fprintf(stderr, "glimmerlens: %s\n", error.what());
        return kExitFailure;
    }
    // Reached only if none of the commands tested above was chosen, which require_subcommand(1)
    // already refuses.
    return kExitUsage;
}

}  // namespace glmapp
