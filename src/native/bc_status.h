/* Status codes of the acceleration kernels' C interface. A routine that returns a count or a
   length returns one of these negative codes instead when it refuses the call; a refused call
   changes nothing the caller can see. */
#ifndef BC_STATUS_H
#define BC_STATUS_H

#define BC_OK 0
/* An argument value that the routine refuses (the program raises a value error). */
#define BC_ERR_VALUE (-1)
/* A list lacks an entry that the routine needs (too short for the zones or cells given). */
#define BC_ERR_SHORT (-2)
/* A malformed call: a negative length, or a null array with a positive length. */
#define BC_ERR_ARGUMENT (-3)
/* Working memory could not be allocated. */
#define BC_ERR_MEMORY (-4)
/* Any other failure inside the library. */
#define BC_ERR_INTERNAL (-5)

#endif
