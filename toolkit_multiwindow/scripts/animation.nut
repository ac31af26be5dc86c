// animation
