// Handing work to the system's shell: command lines that run a text
// through the command interpreter (/bin/sh -c), temporary command scripts,
// the user's HTML browser ($BROWSER, else xdg-open) and opening a document
// or URL with its usual application (xdg-open).
#pragma once

#include <cstdint>

// True when text holds at least 32000 characters.
bool ut_command_line_too_long(const char* text);
// A new command line that runs command through the command interpreter.
char* ut_cmd_exe_command(const char* command);
// The name of a new temporary script (created exclusively, mode 0700)
// holding scriptText, or null; *commandLine the line that runs it.
char* ut_make_cmd_script(const char* scriptText, char** commandLine);
// The browser's open command with "%1" where the URL goes, or null with
// *error (when asked) set to a static text.
char* ut_default_html_browser(int ignored, const char** error);
// The browser command for url: "%1" replaced by url, else url appended
// after a blank, else the command alone.
char* ut_browser_command(const char* url, const char** error, int ignored);
// Starts the browser on url; it keeps running.  The URL always reaches the
// browser as one argument, whatever characters it holds.
bool ut_open_in_browser(const char* url, const char** error, int ignored);
// Opens path with its usual application; true when that was started.
bool ut_shell_open(const char* path, int ignored1, int ignored2);
