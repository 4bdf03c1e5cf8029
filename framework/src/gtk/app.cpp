// Application and event loop.
