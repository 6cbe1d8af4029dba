#pragma once

// What Qt WebEngine needs before the application object exists: the "app:"
// scheme registered, so that its links reach the navigation hook instead of
// being handed to the desktop; the sandbox switched off only when running as
// root, where Chromium refuses to start with it; no GPU use, so a machine
// without one (a virtual display, a server) shows pages all the same.
void PrepareWebEngine();
