// Product configuration.
