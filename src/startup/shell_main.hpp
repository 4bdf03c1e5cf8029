#pragma once

namespace shell {

// The program's entry point: the command-line sign-in modes, the webview environment, the start
// address, the display name, then the framework's event loop. Does not return while the
// application runs. Main thread.
int shell_main(int argc, char** argv);

} // namespace shell
