// Referee tests follow.
