// Names from outside the control (typed, in a program, in a list, from a
// medium or a chooser) and the drives: a name either resolves beneath a
// drive (drv_resolve) or leads out of every drive and is refused, for
// listing, loading as the job and handing to a script or an editor as much
// as for reading and changing.
#pragma once

// False for a drive-form name whose "drive" is not a letter ("1:", "\:",
// "_:", "::"); true for a letter and for a name without a drive.
bool drv_names_a_drive(const char* path);
// Whether a name leads out of every drive: drv_resolve refuses it for its
// drive, a climb above the drive, a link on the way, its length, or a link
// stands at its last name. A name that is merely missing does not lead out.
bool drv_leads_out(const char* path);
