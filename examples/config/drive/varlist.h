/* drive build options */
#define SAMPRATE 10000
