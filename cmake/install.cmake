# Install rules for the three programs, their manual pages and the samples.
