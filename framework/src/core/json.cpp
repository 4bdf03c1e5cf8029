// JSON helpers.
