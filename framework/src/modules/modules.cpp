// Built-in modules.
