// The windowing module's sources register their parts with the message core when first used.
